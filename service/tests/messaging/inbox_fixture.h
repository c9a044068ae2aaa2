#pragma once
// Tenants, contacts, conversations and messages written straight into the store, for the tests
// of the inbox routes.
#include <optional>
#include <string>

#include "core/json.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {

class InboxFixture : public ServiceFixture {
 protected:
  void SetUp() override;

  int64_t now() const { return clock.now_seconds(); }

  // The Arattai user id the contacts made here get: "7" + the phone's digits.
  static std::string arattai_user_of(const std::string& phone);
  // Contact `id` of the workspace; `updated_at` defaults to now.
  void add_contact(const TestTenant& t, const std::string& id, const std::string& phone,
                   const std::string& name = "Asha", std::optional<int64_t> updated_at = {},
                   const std::string& consent = "OPTED_IN");
  // Conversation `id` with the contact; the window ends at `expires_at` (Unix seconds).
  void add_conversation(const TestTenant& t, const std::string& id, const std::string& contact_id,
                        int64_t last_message_at, std::optional<int64_t> expires_at,
                        const std::string& status = "OPEN", int64_t unread = 0);
  void add_message(const TestTenant& t, const std::string& id, const std::string& conversation_id,
                   int64_t created_at, const std::string& direction = "INBOUND",
                   const std::string& content = "hello",
                   const std::optional<std::string>& arattai_id = {});
  // An audience list with one membership of the contact.
  void add_membership(const TestTenant& t, const std::string& list_id, const std::string& member_id,
                      const std::string& contact_id, const std::string& status);

  std::optional<std::string> text_of(const std::string& sql, const std::string& arg);
  int64_t count_of(const std::string& sql, const std::string& arg);

  TestTenant acme;   // signed in on `api`
  TestTenant other;  // a second workspace, signed in on `rival`
  TestClient rival{""};
};

}  // namespace vornic::testing
