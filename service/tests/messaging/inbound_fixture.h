#pragma once
// A tenant connected to a fake Arattai, signed event delivery to the real webhook route, and a
// fake tenant endpoint subscribed to the workspace's events.
#include <string>

#include "core/crypto.h"
#include "core/ids.h"
#include "core/settings.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {

inline constexpr const char* kCompanyId = "comp_42";
inline constexpr const char* kBusinessPhone = "+91 98000 00001";
inline constexpr const char* kSecret = "primary-shared-secret";

// The hex HMAC-SHA256 of `body` under `secret`, as Arattai signs.
inline std::string sign_hex(const std::string& secret, const std::string& body) {
  return crypto::hex_encode(crypto::hmac_sha256(secret, body));
}

// A customer message event as Arattai posts it to the conversation group.
inline Json customer_message(const std::string& ack_key, const std::string& user_id,
                             const std::string& text, const std::string& phone = "919876543210",
                             const std::string& name = "Asha") {
  return {{"event", "chat.message.received"},
          {"company_id", kCompanyId},
          {"entity",
           {{"ack_key", ack_key},
            {"type", "text"},
            {"text", {{"body", text}}},
            {"user", {{"id", user_id}, {"phone_number", phone}, {"name", name}}}}}};
}

class InboundFixture : public ServiceFixture {
 protected:
  FakePeer arattai;
  FakePeer endpoint;  // the tenant's own system

  void configure(Settings& s) override { s.arattai_api_url = arattai.origin(); }

  void SetUp() override {
    ServiceFixture::SetUp();
    tenant = make_tenant(db(), settings, "owner@acme.test");
    connect(tenant.workspace_id, kCompanyId, kBusinessPhone, kSecret);
    arattai.on("POST", "/api/v1/messages", 200, Json{{"data", {{"ack_key", "ack_reply_1"}}}});
    endpoint.on("POST", "/hook", 200, Json{{"ok", true}});
  }

  // A credentials row with sealed secrets, as the channel settings write it.
  void connect(const std::string& workspace_id, const std::string& company,
               const std::string& phone, const std::string& primary,
               const std::string& secondary = "") {
    std::string key = keys::credentials(settings);
    auto seal = [&](const std::string& v) { return v.empty() ? v : crypto::seal(key, v); };
    db().execute(
        "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
        "primary_shared_secret, secondary_shared_secret, phone_number, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
        ids::timed("cred_", clock.now_ms(), 4), workspace_id, company, seal("arattai-token"),
        seal(primary), seal(secondary), phone, clock.now_seconds());
  }

  void subscribe(const std::string& events_json = "[\"*\"]") {
    db().execute(
        "INSERT INTO tenant_webhooks (id, workspace_id, name, url, secret_key, subscribed_events, "
        "created_at, updated_at) VALUES (?1, ?2, 'CRM', ?3, 'whsec_test', ?4, ?5, ?5)",
        ids::uuid(), tenant.workspace_id, endpoint.origin() + "/hook", events_json,
        clock.now_seconds());
  }

  void set_ingestion(bool open) {
    db().execute("UPDATE system_maintenance_config SET webhook_ingestion = ?1", open ? 1 : 0);
  }

  // POSTs `body` to the group, signed with `secret` unless it is empty.
  TestResponse deliver(const std::string& body, const std::string& group = "conversation",
                       const std::string& secret = kSecret, HeaderList headers = {}) {
    if (!secret.empty()) headers.emplace_back("X-Arattai-Signature", sign_hex(secret, body));
    headers.emplace_back("Content-Type", "application/json");
    return api.send("POST", "/api/webhooks/arattai/" + group, body, headers);
  }
  TestResponse deliver(const Json& body, const std::string& group = "conversation") {
    return deliver(body.dump(), group);
  }

  int64_t count(const std::string& sql) { return db().scalar_int(sql).value_or(-1); }
  std::string text(const std::string& sql) { return db().scalar_text(sql).value_or(""); }

  TestTenant tenant;
};

}  // namespace vornic::testing
