// Tenant webhooks: the endpoint routes, the signed envelope as a receiver sees it, delivery to
// several endpoints with the log, failing endpoints, maintenance switches, and the
// private-address guard.
#include <gtest/gtest.h>

#include <atomic>

#include "core/crypto.h"
#include "core/text.h"
#include "core/time.h"
#include "http/context.h"
#include "integrations/tenant_events.h"
#include "integrations/tenant_webhooks.h"
#include "support/fake_peer.h"
#include "support/service_fixture.h"
#include "support/tenant_factory.h"

namespace vornic::testing {
namespace {

// What a receiver does with the documented recipe: recompute the signature over the raw body.
bool receiver_accepts(const RecordedRequest& r, const std::string& secret) {
  // The header must have exactly two comma-separated parts in this order, a "t=" time and a "v1="
  // hex digest. An absent or differently shaped header gives false before any HMAC is computed.
  std::string header = r.header("x-vornic-signature");
  auto parts = split(header, ',');
  if (parts.size() != 2 || !parts[0].starts_with("t=") || !parts[1].starts_with("v1=")) {
    return false;
  }
  std::string t = parts[0].substr(2);
  // The signed text is the header's own time, a dot and the body bytes as received. Parsing the
  // body and writing it out again could change key order or escapes, and the digest would no
  // longer match.
  std::string expected = crypto::hex_encode(crypto::hmac_sha256(secret, t + "." + r.body));
  return crypto::constant_time_equal(expected, parts[1].substr(3));
}

// Two fake peers let a test tell apart which endpoint was reached. The api client is signed in as
// the owner, so routes called through it act on the same workspace that dispatch() sends events
// for.
class TenantWebhooks : public ServiceFixture {
 protected:
  FakePeer crm;
  FakePeer erp;
  // The flag lets the client connect to private addresses, which is where the fake peers listen.
  // The guard test at the end builds its own client with false instead.
  HttpClient http{true};
  http::Request request;
  TestTenant owner;

  void SetUp() override {
    ServiceFixture::SetUp();
    owner = make_tenant(db(), settings, "owner@acme.test");
    sign_in(api, owner);
  }
  // The context carries the fixture's clock, so times in an envelope can be compared exactly with
  // clock.now_ms().
  http::Context context() { return http::Context(request, db(), settings, clock, http); }
  // Calls the dispatcher directly instead of going through a route. The tests look at the peers
  // and the log right after this call without waiting, so they rely on the deliveries having ended
  // when it returns.
  void dispatch(const std::string& event, const Json& data) {
    auto ctx = context();
    integrations::dispatch_tenant_event(ctx, owner.workspace_id, event, data);
  }
  // A null events value asks for the default subscription. The status is checked with EXPECT
  // because gtest's ASSERT macros need a function that returns void; after a failed create the
  // test therefore runs on with whatever "webhook" yields.
  Json register_endpoint(const std::string& name, const std::string& url, Json events) {
    auto r = api.post("/api/webhooks/tenant", {{"workspaceId", owner.workspace_id},
                                               {"name", name},
                                               {"url", url},
                                               {"subscribedEvents", events}});
    EXPECT_EQ(r.status, 200) << r.body;
    return r.json()["webhook"];
  }
  // Counts the rows of every workspace, so zero means that nothing at all was logged. The result
  // can be dereferenced because count(*) gives a row even for an empty table.
  int64_t log_rows() { return *db().scalar_int("SELECT count(*) FROM tenant_webhook_logs"); }
  // An upsert on one fixed id, so a test can call it repeatedly and each call replaces the two
  // switches. The numbered parameters serve both the insert and the update half.
  void set_switches(int global_mode, int tenant_webhooks) {
    db().execute(
        "INSERT INTO system_maintenance_config (id, global_mode, tenant_webhooks, updated_at) "
        "VALUES ('main_config', ?1, ?2, 0) ON CONFLICT (id) DO UPDATE SET global_mode = ?1, "
        "tenant_webhooks = ?2",
        global_mode, tenant_webhooks);
  }
};

TEST_F(TenantWebhooks, RegistryRoutes) {
  // The blanks around the name and the null event list are deliberate: the name must come back
  // trimmed, and the list must come back as the two message events.
  Json hook = register_endpoint(" CRM ", crm.origin() + "/hook", nullptr);
  std::string secret = hook["secretKey"];
  // 38 characters are the 6 of "whsec_" plus 32 hex digits.
  EXPECT_EQ(secret.size(), 38u);
  EXPECT_TRUE(secret.starts_with("whsec_"));
  // The search starts at index 6 because letters of the prefix such as "w" are not hex digits;
  // npos means that everything after it is.
  EXPECT_EQ(secret.find_first_not_of("0123456789abcdef", 6), std::string::npos);
  EXPECT_EQ(hook["name"], "CRM");
  EXPECT_EQ(hook["subscribedEvents"], Json({"message.received", "message.sent"}));
  EXPECT_EQ(hook["isActive"], true);
  // The column must hold the sealed form, and the secret must not appear in it even as a part of a
  // longer text.
  auto raw = db().scalar_text("SELECT secret_key FROM tenant_webhooks");
  EXPECT_TRUE(crypto::is_sealed(*raw));
  EXPECT_EQ(raw->find(secret), std::string::npos);

  auto listed = api.get("/api/webhooks/tenant").json();
  EXPECT_EQ(listed["webhooks"][0]["secretKey"], secret);
  EXPECT_EQ(listed["recentLogs"], Json::array());

  // The agent belongs to the owner's workspace and gets a separate client, so that the owner's
  // session in api stays usable for the rest of the test.
  auto agent = add_member(db(), settings, owner, "agent@acme.test", "AGENT");
  TestClient as_agent = client();
  sign_in(as_agent, agent);
  Json seen = as_agent.get("/api/webhooks/tenant").json()["webhooks"][0];
  // A member without the owner's rights can read the list, but sees only the prefix, bullets and
  // the last four characters of the secret.
  EXPECT_EQ(seen["secretKey"], "whsec_••••••••" + secret.substr(secret.size() - 4));
  for (auto r :
       {as_agent.post("/api/webhooks/tenant", {{"name", "x"}, {"url", crm.origin()}}),
        as_agent.del("/api/webhooks/tenant?id=" + hook["id"].get<std::string>()),
        as_agent.post("/api/webhooks/tenant/test", {{"url", crm.origin()}, {"secretKey", "k"}})}) {
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["code"], "RLS_VIOLATION");
  }

  // Bodies are kept as raw text because the first one is not JSON and could not be built as a Json
  // value.
  struct Refusal {
    std::string body;
    const char* error;
  } refusals[] = {
      {"{not json", "Invalid JSON payload"},
      {R"({"name":"x"})", "name and url are required"},
      {R"({"name":"x","url":"ftp://files.test/x"})",
       "Webhook url must be an absolute https:// address."},
      {R"({"name":"x","url":"https://a.test","subscribedEvents":"message.sent"})",
       "subscribedEvents must be a list of event names"},
  };
  for (const auto& c : refusals) {
    auto r =
        api.send("POST", "/api/webhooks/tenant", c.body, {{"Content-Type", "application/json"}});
    EXPECT_EQ(r.status, 400) << c.body;
    EXPECT_EQ(r.json(), Json({{"error", c.error}})) << c.body;
  }

  // Another workspace's endpoint is not theirs to delete; the answer is the same.
  auto other = make_tenant(db(), settings, "owner@globex.test", "Globex");
  TestClient as_other = client();
  sign_in(as_other, other);
  auto foreign = as_other.del("/api/webhooks/tenant?id=" + hook["id"].get<std::string>());
  EXPECT_EQ(foreign.json(), Json({{"success", true}}));
  EXPECT_EQ(as_other.get("/api/webhooks/tenant").json()["webhooks"], Json::array());
  EXPECT_EQ(api.del("/api/webhooks/tenant").json(), Json({{"error", "Missing webhook ID"}}));
  EXPECT_EQ(api.del("/api/webhooks/tenant?id=" + hook["id"].get<std::string>()).status, 200);
  // The count covers all workspaces, so it also shows that none of the refused creates left a row
  // behind.
  EXPECT_EQ(db().scalar_int("SELECT count(*) FROM tenant_webhooks"), 0);
}

TEST_F(TenantWebhooks, OneSignedEnvelopeReachesEverySubscribedEndpoint) {
  // Four cases side by side: a wildcard, a list that holds the event, a list that lacks it, and a
  // wildcard endpoint that is switched off.
  Json all = register_endpoint("all", crm.origin() + "/all", {"*"});
  Json sent_only =
      register_endpoint("sent", erp.origin() + "/sent", {"message.received", "message.sent"});
  Json other_event = register_endpoint("other", erp.origin() + "/other", {"sale.created"});
  Json inactive = register_endpoint("off", erp.origin() + "/off", {"*"});
  // This endpoint subscribes to everything, so is_active = 0 is the one thing that can keep the
  // event from it.
  db().execute("UPDATE tenant_webhooks SET is_active = 0 WHERE id = ?1",
               inactive["id"].get<std::string>());
  // The peers answer with different success codes so that each log row can be matched to its own
  // endpoint further down.
  crm.on("POST", "/all", 202, {{"ok", true}});
  erp.on("POST", "/sent", 200, {{"ok", true}});

  // The quotes inside the content force escapes into the body, which makes the signature check
  // depend on the exact bytes.
  Json data = {{"message", {{"id", "m1"}, {"content", "Hi \"there\""}}},
               {"conversation", {{"id", "c1"}}}};
  dispatch("message.received", data);

  auto a = crm.requests("POST", "/all");
  auto b = erp.requests("POST", "/sent");
  ASSERT_EQ(a.size(), 1u);
  ASSERT_EQ(b.size(), 1u);
  // A peer records requests to paths without a scripted answer too, as the maintenance test relies
  // on, so an empty list means that nothing was sent.
  EXPECT_TRUE(erp.requests("POST", "/other").empty());
  EXPECT_TRUE(erp.requests("POST", "/off").empty());

  // Both endpoints get the same bytes and thus the same envelope id; what differs is the
  // signature, made with each endpoint's own secret.
  EXPECT_EQ(a[0].body, b[0].body);
  EXPECT_TRUE(receiver_accepts(a[0], all["secretKey"]));
  EXPECT_TRUE(receiver_accepts(b[0], sent_only["secretKey"]));
  EXPECT_FALSE(receiver_accepts(a[0], sent_only["secretKey"]));
  Json envelope = a[0].json();
  // The start is compared as text because comparing parsed objects would not notice a changed key
  // order: id, event, createdAt, workspaceId, data.
  std::string expected_start = "{\"id\":\"" + envelope["id"].get<std::string>() +
                               "\",\"event\":\"message.received\",\"createdAt\":\"" +
                               iso_from_ms(clock.now_ms()) + "\",\"workspaceId\":\"" +
                               owner.workspace_id + "\",\"data\":";
  EXPECT_TRUE(a[0].body.starts_with(expected_start)) << a[0].body;
  EXPECT_EQ(envelope["data"], data);
  // The time in the header is in milliseconds. The prefix to compare is "t=" plus its digits, so a
  // 13-digit time gives 15 characters.
  EXPECT_EQ(a[0].header("x-vornic-signature").substr(0, 2 + std::to_string(clock.now_ms()).size()),
            "t=" + std::to_string(clock.now_ms()));
  for (const auto& r : {a[0], b[0]}) {
    EXPECT_EQ(r.header("content-type"), "application/json");
    EXPECT_EQ(r.header("user-agent"), "Vornic-Webhooks/1.0");
    EXPECT_EQ(r.header("x-vornic-event"), "message.received");
    EXPECT_EQ(r.header("x-vornic-delivery"), envelope["id"]);
  }

  // Two rows for four endpoints: the one with another event and the inactive one leave no trace in
  // the log.
  auto logs = api.get("/api/webhooks/tenant").json()["recentLogs"];
  ASSERT_EQ(logs.size(), 2u);
  for (const auto& log : logs) {
    EXPECT_EQ(log["event"], "message.received");
    EXPECT_EQ(log["attempts"], 1);
    EXPECT_EQ(log["payload"], envelope);
    // The order of the rows is not assumed, so the expected status is picked by webhookId.
    EXPECT_EQ(log["responseStatus"], log["webhookId"] == all["id"] ? 202 : 200);
    EXPECT_EQ(log["responseBody"], "{\"ok\":true}");
  }
}

TEST_F(TenantWebhooks, FailingEndpointsAreLoggedAndTheCallerCarriesOn) {
  // The slow endpoint answers only once the other endpoints were reached: deliveries run side
  // by side, not one after another.
  FakePeer slow;
  // Atomic because the handler sets it while the test's own thread is inside dispatch.
  std::atomic<bool> others_seen_first{false};
  // If deliveries ran one by one with this endpoint first, crm could not be reached until this
  // handler returned; the wait would run out after five seconds and leave the flag false.
  slow.on("POST", "/slow", [&](const RecordedRequest&) {
    others_seen_first = crm.wait_for(1, std::chrono::seconds(5));
    return ScriptedAnswer{200, "late"};
  });
  crm.on("POST", "/broken", 500, {{"error", "crm exploded"}});
  register_endpoint("slow", slow.origin() + "/slow", {"*"});
  Json broken = register_endpoint("broken", crm.origin() + "/broken", {"*"});
  // Nothing is expected to listen on port 1, so this delivery fails without any HTTP answer.
  Json down = register_endpoint("down", "http://127.0.0.1:1/hook", {"*"});

  EXPECT_NO_THROW(dispatch("contact.created", {{"id", "cnt_1"}}));
  EXPECT_TRUE(others_seen_first);
  EXPECT_EQ(crm.requests("POST", "/broken").size(), 1u);  // not retried

  Json logs = api.get("/api/webhooks/tenant").json()["recentLogs"];
  std::map<std::string, Json> by_hook;
  // Keyed by endpoint because deliveries that run side by side may be logged in any order.
  for (const auto& log : logs) by_hook[log["webhookId"].get<std::string>()] = log;
  ASSERT_EQ(by_hook.size(), 3u);
  EXPECT_EQ(by_hook[broken["id"]]["responseStatus"], 500);
  EXPECT_EQ(by_hook[broken["id"]]["responseBody"], "{\"error\":\"crm exploded\"}");
  // Without an HTTP answer the status stays null, and the error text takes the place of the
  // response body.
  EXPECT_TRUE(by_hook[down["id"]]["responseStatus"].is_null());
  EXPECT_FALSE(by_hook[down["id"]]["responseBody"].get<std::string>().empty());
  // A failed delivery does not switch an endpoint off: all three are still active.
  EXPECT_EQ(db().scalar_int("SELECT count(*) FROM tenant_webhooks WHERE is_active = 1"), 3);
}

TEST(TenantWebhookDelivery, TimeOutEndsTheAttemptWithTheErrorText) {
  FakePeer sluggish;
  // The peer takes 600 ms while deliver below is given a limit of 100 ms, so the attempt ends long
  // before the answer.
  sluggish.on("POST", "/hook",
              ScriptedAnswer{200, "{}", "application/json", std::chrono::milliseconds(600)});
  HttpClient http{true};
  auto envelope = integrations::make_envelope("ping", "ws_1", Json::object(), 1766300000123);
  auto outcome = integrations::deliver(http, sluggish.origin() + "/hook", "whsec_x", envelope, 100);
  // An empty status tells a timeout from an HTTP error, which would carry its code.
  EXPECT_FALSE(outcome.status);
  EXPECT_FALSE(outcome.body.empty());

  // A long answer is cut to its first 1,000 characters.
  sluggish.on("POST", "/long", 200, Json(std::string(3000, 'x')));
  // The limit is raised to 2,000 ms here because the length of the answer is under test, not the
  // time.
  auto long_answer = integrations::deliver(http, sluggish.origin() + "/long", "k", envelope, 2000);
  EXPECT_EQ(long_answer.body.size(), 1000u);
}

TEST_F(TenantWebhooks, MaintenanceSwitchesDropEvents) {
  register_endpoint("all", crm.origin() + "/all", {"*"});
  // The first pair has global maintenance on although the webhook switch is on; the second has the
  // webhook switch off without global maintenance. Either one alone must drop the event.
  for (auto [global_mode, tenant_webhooks] : {std::pair{1, 1}, std::pair{0, 0}}) {
    set_switches(global_mode, tenant_webhooks);
    dispatch("account.frozen", {{"userId", "usr_1"}});
    EXPECT_TRUE(crm.requests().empty());
    EXPECT_EQ(log_rows(), 0);
  }
  // With global mode off and webhooks on, exactly one request arrives. The two dropped events were
  // not held back for later, or there would be three.
  set_switches(0, 1);
  dispatch("account.frozen", {{"userId", "usr_1"}});
  EXPECT_EQ(crm.requests("POST", "/all").size(), 1u);
  EXPECT_EQ(log_rows(), 1);
}

TEST_F(TenantWebhooks, TestDeliverySendsASignedPingAndLogsNothing) {
  crm.on("POST", "/ping", 200, {{"pong", true}});
  std::string secret = "whsec_0123456789abcdef0123456789abcdef";
  // Neither the url nor the secret belongs to a stored endpoint; the route works with what the
  // request holds.
  auto r = api.post("/api/webhooks/tenant/test",
                    {{"url", crm.origin() + "/ping"}, {"secretKey", secret}});
  ASSERT_EQ(r.status, 200);
  Json answer = r.json();
  EXPECT_EQ(answer["success"], true);
  EXPECT_EQ(answer["status"], 200);
  EXPECT_EQ(answer["responseBody"], "{\"pong\":true}");
  EXPECT_TRUE(answer["latencyMs"].is_number());
  EXPECT_EQ(answer["payloadSent"]["event"], "ping");
  EXPECT_EQ(answer["payloadSent"]["data"]["timestamp"], clock.now_ms());
  auto got = crm.requests("POST", "/ping").at(0);
  EXPECT_EQ(got.header("x-vornic-event"), "ping");
  EXPECT_TRUE(receiver_accepts(got, secret));
  EXPECT_EQ(log_rows(), 0);

  // A stored endpoint's masked secret stands for the stored one.
  Json hook = register_endpoint("crm", crm.origin() + "/ping", {"*"});
  // A secret has 38 characters, so substr(34) gives the last four, as in the mask that the list
  // shows to an agent.
  std::string masked = "whsec_••••••••" + hook["secretKey"].get<std::string>().substr(34);
  api.post("/api/webhooks/tenant/test", {{"url", crm.origin() + "/ping"}, {"secretKey", masked}});
  // The peer still holds the first ping, so the latest request is the one to check.
  EXPECT_TRUE(receiver_accepts(crm.requests("POST", "/ping").back(), hook["secretKey"]));

  // Scripting the same path again changes its answer. An endpoint that was reached but answers 404
  // still counts as a failed test.
  crm.on("POST", "/ping", 404, {{"error", "nope"}});
  EXPECT_EQ(api.post("/api/webhooks/tenant/test",
                     {{"url", crm.origin() + "/ping"}, {"secretKey", secret}})
                .json()["success"],
            false);
  auto unreachable = api.post("/api/webhooks/tenant/test",
                              {{"url", "http://127.0.0.1:1/x"}, {"secretKey", secret}})
                         .json();
  EXPECT_EQ(unreachable["success"], false);
  EXPECT_FALSE(unreachable["error"].get<std::string>().empty());
  EXPECT_EQ(api.post("/api/webhooks/tenant/test", {{"url", crm.origin()}}).json(),
            Json({{"error", "Webhook url and secretKey are required"}}));
}

// Turns the private-address guard on in the service's settings. The inherited http member is still
// built with true, so context() and dispatch() would not show the guard at work.
class TenantWebhooksWithoutPrivatePeers : public TenantWebhooks {
 protected:
  void configure(Settings& s) override { s.allow_private_peers = false; }
};

TEST_F(TenantWebhooksWithoutPrivatePeers, PrivateAddressesAreRefused) {
  // One url for each way to name a private target: the fake peer's own origin, a host name, the
  // IPv6 loopback address and a 10.x network address.
  for (const std::string& url :
       {crm.origin() + "/hook", std::string("http://localhost:9/x"), std::string("https://[::1]/x"),
        std::string("http://10.1.2.3/x")}) {
    auto r = api.post("/api/webhooks/tenant", {{"name", "x"}, {"url", url}});
    EXPECT_EQ(r.status, 400) << url;
    EXPECT_NE(r.body.find("publicly reachable"), std::string::npos) << url << ": " << r.body;
  }
  EXPECT_EQ(db().scalar_int("SELECT count(*) FROM tenant_webhooks"), 0);

  // An endpoint stored earlier is still refused at delivery time, and the refusal is logged.
  db().execute(
      "INSERT INTO tenant_webhooks (id, workspace_id, name, url, secret_key, subscribed_events, "
      "created_at, updated_at) VALUES ('wh_1', ?1, 'old', ?2, 'whsec_plain', '[\"*\"]', 1, 1)",
      owner.workspace_id, crm.origin() + "/hook");
  // Direct dispatch uses the client it is handed, so the guard has to be switched on here as well
  // as in the settings.
  HttpClient guarded{false};
  auto ctx = http::Context(request, db(), settings, clock, guarded);
  integrations::dispatch_tenant_event(ctx, owner.workspace_id, "message.sent", Json::object());
  EXPECT_TRUE(crm.requests().empty());
  // The null test is done in SQL so that the row mapper can read it as a plain boolean.
  auto logged = db().first("SELECT response_status IS NULL, response_body FROM tenant_webhook_logs",
                           [](const store::Row& r) {
                             return std::pair{r.boolean(0), r.text(1)};
                           });
  ASSERT_TRUE(logged);
  EXPECT_TRUE(logged->first);
  EXPECT_NE(logged->second.find("private"), std::string::npos) << logged->second;

  // The test route takes a url straight from the request, so it has to apply the guard itself; the
  // peer must see no request.
  auto test =
      api.post("/api/webhooks/tenant/test", {{"url", crm.origin() + "/hook"}, {"secretKey", "k"}});
  EXPECT_EQ(test.json()["success"], false);
  EXPECT_TRUE(crm.requests().empty());
}

}  // namespace
}  // namespace vornic::testing
