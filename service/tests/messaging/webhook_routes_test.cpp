// The Arattai webhook receiver through the real route: handshakes, attribution and signatures,
// receipts, customer messages, template approvals, tenant events and consent keywords.
#include <gtest/gtest.h>

#include "auth/admin_token.h"
#include "messaging/inbound_fixture.h"
#include "store/db.h"

namespace vornic::testing {
namespace {

// Posts webhook requests over HTTP and checks the answer together with the rows, captures and
// outgoing calls they leave behind. The usual path is to build an event as JSON, dump it to a
// string, sign that string, post it, and then read the database with SQL. The class adds nothing
// to InboundFixture except a suite name; the tenant, the clock, the client and the recording
// servers are inherited. Within a test, later steps often build on rows from earlier ones, so the
// order of deliveries and queries matters.
class ArattaiWebhook : public InboundFixture {};

// None of these requests is signed, yet all expect 200: handshakes, empty bodies and unparsable
// bodies are answered without a signature. The Accept header decides the shape of a challenge
// answer: the bare value as text, or a JSON object.
TEST_F(ArattaiWebhook, HandshakesAndAcknowledgementsCarryCors) {
  struct Case {
    const char* method;
    const char* path;
    std::string body;
    HeaderList headers;
    long status;
    // An empty string skips the Content-Type check, as in the OPTIONS and HEAD rows.
    const char* content_type;  // prefix
    // For text/plain rows this is the exact body. For other rows it is a top-level key, and an
    // empty string skips that check.
    std::string expected;      // body, or a JSON key that must be present
  } cases[] = {
      {"OPTIONS",
       "/api/webhooks/arattai/conversation",
       "",
       {{"Origin", "https://x.test"}},
       200,
       "",
       ""},
      {"HEAD", "/api/webhooks/arattai/anything", "", {}, 200, "", ""},
      {"GET",
       "/api/webhooks/arattai/conversation?challenge=abc",
       "",
       {{"Accept", "text/html"}},
       200,
       "text/plain",
       "abc"},
      {"GET",
       "/api/webhooks/arattai/conversation?challenge=abc",
       "",
       {},
       200,
       "application/json",
       "challenge"},
      {"GET",
       "/api/webhooks/arattai/conversation?hello=world",
       "",
       {},
       200,
       "application/json",
       "hello"},
      {"GET", "/api/webhooks/arattai/whatever", "", {}, 200, "application/json", "service"},
      {"GET",
       "/api/webhooks/arattai/conversation",
       "",
       {{"X-Challenge", "hc"}},
       200,
       "application/json",
       "challenge"},
      {"POST",
       "/api/webhooks/arattai/Conversation?crc_token=c1",
       "{\"event\":\"x\"}",
       {},
       200,
       "application/json",
       "challenge"},
      {"POST", "/api/webhooks/arattai/conversation", "  ", {}, 200, "application/json", "endpoint"},
      {"POST", "/api/webhooks/arattai/conversation", "{}", {}, 200, "application/json", "endpoint"},
      {"POST", "/api/webhooks/arattai/conversation", "hello", {}, 200, "text/plain", "OK"},
      {"POST", "/api/webhooks/arattai/conversation", "{\"event\":", {}, 200, "text/plain", "OK"},
      {"POST", "/api/webhooks/arattai/conversation", "[1,2]", {}, 200, "text/plain", "OK"},
      {"POST",
       "/api/webhooks/arattai/conversation",
       "{\"token\":\"t9\",\"event\":\"x\"}",
       {{"Accept", "text/plain"}},
       200,
       "text/plain",
       "t9"},
      {"POST",
       "/api/webhooks/arattai/messages",
       "{\"url\":\"https://hooks.test\"}",
       {},
       200,
       "application/json",
       "eventGroup"},
  };
  for (const auto& c : cases) {
    // The rows share the same assertion lines, so the trace is what tells a reader which request
    // failed.
    SCOPED_TRACE(std::string(c.method) + " " + c.path + " " + c.body);
    auto r = api.send(c.method, c.path, c.body, c.headers);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.header("Access-Control-Allow-Credentials"), "true");
    EXPECT_EQ(r.header("Access-Control-Max-Age"), "86400");
    EXPECT_EQ(r.header("Access-Control-Allow-Methods"), "GET, POST, OPTIONS, HEAD, PUT, PATCH");
    if (!std::string(c.content_type).empty()) {
      // rfind with position 0 can match only at the start, so this is a prefix test; a charset
      // suffix after the media type does not fail it.
      EXPECT_EQ(r.header("Content-Type").rfind(c.content_type, 0), 0u) << r.header("Content-Type");
    }
    if (std::string(c.content_type) == "text/plain") {
      EXPECT_EQ(r.body, c.expected);
    } else if (!c.expected.empty()) {
      EXPECT_TRUE(r.json().contains(c.expected)) << r.body;
    }
  }
  // The caller's Origin is echoed back when there is one, and "*" is the fallback. The echo
  // matters because browsers reject "*" on requests with credentials, which the headers checked
  // above allow.
  auto r =
      api.send("OPTIONS", "/api/webhooks/arattai/conversation", "", {{"Origin", "https://x.test"}});
  EXPECT_EQ(r.header("Access-Control-Allow-Origin"), "https://x.test");
  EXPECT_EQ(
      api.send("OPTIONS", "/api/webhooks/arattai/x", "", {}).header("Access-Control-Allow-Origin"),
      "*");
  auto echo = api.get("/api/webhooks/arattai/conversation?challenge=abc").json();
  // The loop only looked for a key. Comparing the whole object here also catches a field that is
  // added, dropped or changed.
  EXPECT_EQ(echo, (Json{{"challenge", "abc"},
                        {"status", "success"},
                        {"success", true},
                        {"verified", true},
                        {"code", 200},
                        {"message", "success"}}));
  // A query without a challenge comes back with its own parameters, values included.
  EXPECT_EQ(api.get("/api/webhooks/arattai/conversation?hello=world").json()["hello"], "world");
  // Handshakes are answered, never processed.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

// Group names are matched without regard to case: "Orders" is reported in lower case as "orders",
// and "MiniApps" is accepted.
TEST_F(ArattaiWebhook, UnknownGroupIsRefusedWithoutACapture) {
  auto r = deliver(customer_message("a1", "u1", "hi"), "Orders");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(r.json(), (Json{{"error", "Invalid event group: orders"}}));
  // This count has to come before the accepted delivery below, which may leave a capture of its
  // own.
  EXPECT_EQ(count("SELECT COUNT(*) FROM arattai_webhook_debug_logs"), 0);
  EXPECT_EQ(deliver(customer_message("a1", "u1", "hi"), "MiniApps").status, 200);
}

TEST_F(ArattaiWebhook, EveryRequestIsCapturedWithCredentialsRedacted) {
  // Dumped once, because the same bytes are needed three times: to post, to recompute the
  // signature that must not appear in the log, and to compare with the stored body.
  std::string body = customer_message("a1", "u1", "hi").dump();
  deliver(body, "conversation", kSecret,
          {{"Authorization", "Bearer secret-token"}, {"X-Forwarded-For", "203.0.113.9"}});
  // The capital C is deliberate input: the path still works, and the capture keeps the spelling as
  // it was sent. The token in the query is one of the credentials that must be redacted.
  api.get("/api/webhooks/arattai/Conversation?token=handshake-secret&x=1");
  deliver(body, "conversation", "wrong-secret");

  auto refused = api.get("/api/webhooks/arattai/debug");
  EXPECT_EQ(refused.status, 401);
  EXPECT_EQ(refused.json()["error"], "Unauthorized: Admin session required.");

  // Set only after the refused call, so that the first listing really is made without a session.
  // The session is signed with the key derived from the fixture's settings and stamped with the
  // fixture's clock.
  api.set_cookie(std::string(auth::kAdminCookie),
                 auth::sign_admin_session("root@vornic.test", keys::admin_session(settings),
                                          clock.now_seconds()));
  auto listing = api.get("/api/webhooks/arattai/debug").json();
  ASSERT_TRUE(listing["success"].get<bool>()) << listing.dump();
  const Json& logs = listing["logs"];
  // Each captured row is searched, not just the one that carried the secret. The signature header
  // counts as a credential too, so its hex value must be gone as well.
  for (const auto& row : logs) {
    std::string headers = row["headers"].get<std::string>();
    EXPECT_EQ(headers.find("secret-token"), std::string::npos);
    EXPECT_EQ(headers.find(sign_hex(kSecret, body)), std::string::npos);
    EXPECT_EQ(row["query"].get<std::string>().find("handshake-secret"), std::string::npos);
  }
  // Newest first: this listing, the refused listing, the forged event, the handshake, the event.
  ASSERT_EQ(logs.size(), 5u);
  // The forged event failed verification but still names the workspace, so attribution comes
  // before the signature check and its result is kept on refusal.
  EXPECT_EQ(logs[2]["signature_verified"], false);
  EXPECT_EQ(logs[2]["workspace_id"], tenant.workspace_id);
  EXPECT_EQ(logs[3]["method"], "GET");
  EXPECT_EQ(logs[3]["event_group"], "Conversation");
  EXPECT_EQ(logs[3]["body"], "");
  // Null means that no signature was checked, which differs from false, a check that failed. A
  // handshake has nothing to verify.
  EXPECT_TRUE(logs[3]["signature_verified"].is_null());
  EXPECT_EQ(logs[4]["signature_verified"], true);
  EXPECT_EQ(logs[4]["workspace_id"], tenant.workspace_id);
  EXPECT_EQ(logs[4]["body"], body);
  EXPECT_EQ(logs[4]["url"], "/api/webhooks/arattai/conversation");
  // The request claimed another address in X-Forwarded-For; the log holds the loopback address of
  // the connection instead.
  EXPECT_EQ(logs[4]["ip"], "127.0.0.1");
}

TEST_F(ArattaiWebhook, AttributionAndSignature) {
  // A second workspace with two secrets. The last argument is the one used for signing near the
  // end of this test, which shows that either secret can verify a request.
  connect(make_tenant(db(), settings, "other@beta.test").workspace_id, "comp_other", "", "s-o",
          "rotated-secret");
  Json event = customer_message("a1", "u1", "hi");
  std::string body = event.dump();
  struct Case {
    const char* label;
    std::string body;
    HeaderList headers;
    long status;
    // Only the keys listed here are compared, so the answer may hold more.
    Json expected;  // a subset of the answer
  } cases[] = {
      {"no company or number",
       Json{{"event", "chat.message.received"}}.dump(),
       {{"X-Arattai-Signature", "x"}},
       200,
       {{"acknowledged", true}, {"code", 200}}},
      {"unknown company",
       Json{{"event", "chat.message.received"}, {"company_id", "nobody"}}.dump(),
       {},
       200,
       {{"note", "No matching registered workspace credentials found"}}},
      {"missing signature", body, {}, 401, {{"error", "Invalid signature"}}},
      {"forged signature",
       body,
       {{"X-Arattai-Signature", sign_hex("guess", body)}},
       401,
       {{"error", "Invalid signature"}}},
      {"signature of other bytes",
       body,
       {{"X-Arattai-Signature", sign_hex(kSecret, body + " ")}},
       401,
       {{"error", "Invalid signature"}}},
  };
  // The first two rows match no workspace, so there is no secret to check against and they are
  // acknowledged with 200. The other three carry the fixture's company id, are attributed, and
  // fail on the signature with 401.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    HeaderList h = c.headers;
    h.emplace_back("Content-Type", "application/json");
    auto r = api.send("POST", "/api/webhooks/arattai/conversation", c.body, h);
    EXPECT_EQ(r.status, c.status);
    for (auto& [k, v] : c.expected.items()) EXPECT_EQ(r.json()[k], v) << r.body;
  }
  // Acknowledged and refused requests alike leave no rows. The empty table also matters below,
  // where the workspace is read from messages without a WHERE clause and relies on there being one
  // row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);

  // Base64 with a prefix, found by the business number's digits (header), no company id.
  Json by_number = customer_message("a2", "u2", "hi");
  // Without the company id, the phone header is the only way left to find the workspace. The body
  // is dumped after the change, since the signature covers the final bytes.
  by_number.erase("company_id");
  std::string nb = by_number.dump();
  auto r = api.send("POST", "/api/webhooks/arattai/conversation", nb,
                    {{"X-Arattai-Phone", "919800000001"},
                     {"X-Hub-Signature-256",
                      "sha256=" + crypto::base64_encode(crypto::hmac_sha256(kSecret, nb))}});
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_TRUE(r.json()["success"].get<bool>()) << r.body;
  EXPECT_EQ(text("SELECT workspace_id FROM messages"), tenant.workspace_id);

  // The secondary secret of the other workspace, in the `signature` header.
  Json other = customer_message("a3", "u3", "hi");
  // The id must be replaced before the dump; changing the event afterwards would not reach the
  // signed body.
  other["company_id"] = "comp_other";
  std::string ob = other.dump();
  r = api.send("POST", "/api/webhooks/arattai/conversation", ob,
               {{"Signature", sign_hex("rotated-secret", ob)}});
  EXPECT_EQ(r.status, 200) << r.body;
  // The message stored by number above belongs to the fixture's tenant, so excluding that
  // workspace leaves just this one.
  EXPECT_EQ(
      count("SELECT COUNT(*) FROM messages WHERE workspace_id <> '" + tenant.workspace_id + "'"),
      1);
}

// The event names a connected company, so it can be attributed, but with no secret on record
// nothing can be verified. The answer is then 401 and no message is stored, whatever signature the
// request brings.
TEST_F(ArattaiWebhook, WorkspaceWithoutASecretRefusesEverything) {
  auto empty = make_tenant(db(), settings, "nosecret@gamma.test");
  connect(empty.workspace_id, "comp_empty", "", "");
  Json event = customer_message("a1", "u1", "hi");
  event["company_id"] = "comp_empty";
  std::string body = event.dump();
  auto r = api.send("POST", "/api/webhooks/arattai/conversation", body,
                    {{"X-Arattai-Signature", sign_hex("", body)}});
  EXPECT_EQ(r.status, 401);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

// Follows one message from a new sender through the three rows it creates: contact, conversation
// and message. The phone is sent with dashes and stored as a plus sign and digits, so
// "91-98765-43210" becomes "+919876543210".
TEST_F(ArattaiWebhook, CustomerMessageLandsInTheInbox) {
  auto r = deliver(customer_message("ack_1", "u_100", "Hello there", "91-98765-43210"));
  ASSERT_EQ(r.status, 200) << r.body;
  Json answer = r.json();
  EXPECT_TRUE(answer["success"].get<bool>());
  int64_t now = clock.now_seconds();
  // 172800 seconds is 48 hours, the same figure the contact's sessionHoursLeft attribute holds.
  // Exact equality works because the fixture's clock does not advance between the delivery and
  // this reading.
  EXPECT_EQ(answer["sessionExpiresAt"], iso_from_seconds(now + 172800));

  auto contact = db().first(
      "SELECT arattai_user_id, phone_number, name, tags, custom_attributes, source, "
      "marketing_consent FROM contacts WHERE workspace_id = ?1",
      [](const store::Row& row) {
        return std::vector<std::string>{row.text(0), row.text(1), row.text(2), row.text(3),
                                        row.text(4), row.text(5), row.text(6)};
      },
      tenant.workspace_id);
  // Must be an ASSERT: the next line dereferences the optional, which is undefined when no contact
  // was stored.
  ASSERT_TRUE(contact);
  EXPECT_EQ(*contact,
            (std::vector<std::string>{"u_100", "+919876543210", "Asha", "[\"Direct Inbound\"]",
                                      "{\"sessionStatus\":\"ACTIVE\",\"sessionHoursLeft\":48}",
                                      "DIRECT", "OPTED_IN"}));
  // Joining the columns into one string checks them in a single comparison. The expiry is taken
  // relative to now, so the expected text stays constant.
  EXPECT_EQ(text("SELECT status || ' ' || unread_count || ' ' || (session_expires_at - " +
                 std::to_string(now) + ") || ' ' || last_message_snippet FROM conversations"),
            "OPEN 1 172800 Hello there");
  // The ids in the answer have to be those of the stored rows, because a caller can use them to
  // look the rows up.
  EXPECT_EQ(text("SELECT id FROM conversations"), answer["conversationId"]);
  EXPECT_EQ(text("SELECT direction || ' ' || type || ' ' || status || ' ' || content || ' ' || "
                 "arattai_message_id FROM messages WHERE id = '" +
                 answer["messageId"].get<std::string>() + "'"),
            "INBOUND TEXT DELIVERED Hello there ack_1");
  // Nothing to keep about the business number or a quote: no metadata.
  EXPECT_EQ(text("SELECT IFNULL(metadata, 'null') FROM messages"), "null");
}

// A repeated ack key in the same workspace gets a different answer, one that points to the first
// message's id. No row is added and the unread count stays at 1.
TEST_F(ArattaiWebhook, RedeliveryIsStoredOnce) {
  Json event = customer_message("ack_1", "u_100", "Hello");
  std::string first = deliver(event).json()["messageId"];
  auto again = deliver(event);
  EXPECT_EQ(again.json(), (Json{{"status", "already_processed"}, {"messageId", first}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 1);
  EXPECT_EQ(count("SELECT unread_count FROM conversations"), 1);
  // The same Arattai id in another workspace is another message.
  auto other = make_tenant(db(), settings, "other@beta.test");
  connect(other.workspace_id, "comp_other", "", "s-o");
  // The new company id changes the body, so it is dumped and signed again with the other
  // workspace's secret.
  event["company_id"] = "comp_other";
  std::string body = event.dump();
  auto r = api.send("POST", "/api/webhooks/arattai/conversation", body,
                    {{"X-Arattai-Signature", sign_hex("s-o", body)}});
  EXPECT_TRUE(r.json()["success"].get<bool>()) << r.body;
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 2);
}

TEST_F(ArattaiWebhook, LaterMessagesReopenTheWindowAndMarkEarlierRepliesRead) {
  Json first = deliver(customer_message("a1", "u1", "first")).json();
  std::string conv = first["conversationId"];
  // Puts the conversation in the state a later message has to undo: resolved, with a window that
  // ended a day ago.
  db().execute("UPDATE conversations SET status = 'RESOLVED', session_expires_at = ?1",
               clock.now_seconds() - 86400);
  // One outbound message for each status that matters. A customer who writes again has seen what
  // reached them, so SENT and DELIVERED become READ, while FAILED and PENDING stay.
  for (auto [id, status] :
       {std::pair{"o1", "SENT"}, {"o2", "DELIVERED"}, {"o3", "FAILED"}, {"o4", "PENDING"}}) {
    db().execute(
        "INSERT INTO messages (id, workspace_id, conversation_id, direction, status, created_at) "
        "VALUES (?1, ?2, ?3, 'OUTBOUND', ?4, ?5)",
        id, tenant.workspace_id, conv, status, clock.now_seconds());
  }
  // A name and avatar unlike those in the next event, so that any overwrite would show.
  db().execute("UPDATE contacts SET name = 'Asha K', avatar_url = 'https://old'");
  // 90000 seconds is 25 hours. An expiry counted from the first message would fall 90000 seconds
  // short of one counted from the second, so the check below tells them apart.
  clock.advance_seconds(90000);
  Json later = customer_message("a2", "u1", "", "919876543210", "Customer");
  // The content is empty and the type is image, so the snippet falls back to the type in brackets,
  // "[IMAGE]".
  later["entity"]["type"] = "image";
  later["entity"]["image"] = {{"url", "https://cdn.test/p.png"}};
  auto r = deliver(later);
  ASSERT_EQ(r.json()["conversationId"], conv) << r.body;
  int64_t now = clock.now_seconds();
  // The unread count goes from 1 to 2: resolving the conversation did not reset it, and the new
  // message adds one.
  EXPECT_EQ(text("SELECT status || ' ' || unread_count || ' ' || (session_expires_at - " +
                 std::to_string(now) + ") || ' ' || last_message_snippet FROM conversations"),
            "OPEN 2 172800 [IMAGE]");
  // The inner query sorts by id so that the joined string comes out in a predictable order.
  EXPECT_EQ(text("SELECT group_concat(id || '=' || status, ',') FROM (SELECT id, status FROM "
                 "messages WHERE direction = 'OUTBOUND' ORDER BY id)"),
            "o1=READ,o2=READ,o3=FAILED,o4=PENDING");
  // "Customer" does not overwrite a known name; no avatar in the event keeps the old one.
  EXPECT_EQ(text("SELECT name || ' ' || avatar_url FROM contacts"), "Asha K https://old");
  EXPECT_EQ(text("SELECT media_url FROM messages WHERE arattai_message_id = 'a2'"),
            "https://cdn.test/p.png");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
}

TEST_F(ArattaiWebhook, SendersKnownByPhoneAndPlaceholders) {
  // Known only by phone: a placeholder id the next message with the real id replaces.
  Json phone_only = {
      {"event", "chat.message.received"},
      {"company_id", kCompanyId},
      {"entity", {{"ack_key", "p1"}, {"phone_number", "919812345678"}, {"content", "hi"}}}};
  ASSERT_TRUE(deliver(phone_only).json()["success"].get<bool>());
  // The placeholder is "usr_" followed by the digits of the phone number.
  EXPECT_EQ(text("SELECT arattai_user_id FROM contacts"), "usr_919812345678");
  // The id differs from the stored one, so the phone is what links the two. The same contact row
  // takes the real id and name, and the counts below show that neither contact nor conversation
  // was duplicated.
  deliver(customer_message("p2", "real_77", "again", "919812345678", "Meera"));
  EXPECT_EQ(text("SELECT arattai_user_id || ' ' || name FROM contacts"), "real_77 Meera");
  EXPECT_EQ(count("SELECT COUNT(*) FROM contacts"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 1);

  // A contact made elsewhere with a placeholder id and a phone.
  db().execute(
      "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, created_at, "
      "updated_at) VALUES ('cnt_1', ?1, 'usr_k2j9x0a', '+919800011111', 'Old', 1, 1)",
      tenant.workspace_id);
  // This placeholder was not built from the phone number, yet it is replaced as well. The name
  // "New" also takes the place of "Old", unlike the generic "Customer" in the test above.
  deliver(customer_message("p3", "real_88", "hey", "919800011111", "New"));
  EXPECT_EQ(text("SELECT arattai_user_id || ' ' || name FROM contacts WHERE id = 'cnt_1'"),
            "real_88 New");

  // Neither id nor phone: nothing can be attributed; acknowledged, nothing stored.
  Json anonymous = {{"event", "chat.message.received"},
                    {"company_id", kCompanyId},
                    {"entity", {{"ack_key", "p4"}, {"content", "?"}}}};
  // Answering with a warning instead of an error accepts the event even though it cannot be
  // stored.
  EXPECT_EQ(deliver(anonymous).json()["warning"], "Processed with fallback");
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE arattai_message_id = 'p4'"), 0);
}

TEST_F(ArattaiWebhook, QuotedMessagesAreResolvedFromTheStore) {
  Json first = deliver(customer_message("a1", "u1", "Is it in stock?")).json();
  // An outbound image with empty content: quoting it has to produce some text even though the row
  // holds none.
  db().execute(
      "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, "
      "arattai_message_id, status, created_at) VALUES ('m_out', ?1, ?2, 'OUTBOUND', 'IMAGE', '', "
      "'out_1', 'SENT', 1)",
      tenant.workspace_id, first["conversationId"].get<std::string>());
  struct Case {
    const char* ack;
    // Each case puts the reference in another place: an object under meta, a bare string in
    // context, and an object in reply_to.
    Json quote;  // merged into the entity
    Json reply;
  } cases[] = {
      {"q1",
       {{"meta", {{"replied_to", {{"ack_key", "a1"}, {"body", "stale"}}}}}},
       {{"id", first["messageId"]},
        {"arattaiMessageId", "a1"},
        {"senderName", "Asha"},
        {"text", "Is it in stock?"}}},
      {"q2",
       {{"context", "out_1"}},
       {{"id", "m_out"},
        {"arattaiMessageId", "out_1"},
        {"senderName", "You"},
        {"text", "[IMAGE]"}}},
      {"q3",
       {{"reply_to", {{"id", "gone"}, {"text", "old words"}, {"sender_name", "Bo"}}}},
       {{"id", "gone"}, {"arattaiMessageId", "gone"}, {"senderName", "Bo"}, {"text", "old words"}}},
  };
  // The stored row wins over the event: q1 sends "stale" but gets the text of a1. In q2 the sender
  // of an outbound message is "You", and its empty content turns into "[IMAGE]". In q3 the id is
  // unknown, so the text and name in the event are used.
  for (const auto& c : cases) {
    Json event = customer_message(c.ack, "u1", "reply");
    // update() merges at the top level of the entity, so the ack key and content set by the helper
    // stay in place.
    event["entity"].update(c.quote);
    ASSERT_TRUE(deliver(event).json()["success"].get<bool>());
    Json metadata = parse_stored_json(text(
        std::string("SELECT metadata FROM messages WHERE arattai_message_id = '") + c.ack + "'"));
    EXPECT_EQ(metadata["replyTo"], c.reply) << c.ack;
    EXPECT_EQ(metadata["replyToArattaiMessageId"], c.reply["arattaiMessageId"]) << c.ack;
  }
  // The business number header is kept for the reply route.
  Json event = customer_message("q4", "u1", "x");
  std::string body = event.dump();
  api.send(
      "POST", "/api/webhooks/arattai/conversation", body,
      {{"X-Arattai-Signature", sign_hex(kSecret, body)}, {"X-Arattai-Business-Number-Id", "bn_9"}});
  // Compared as a whole object, so a message that quotes nothing must not carry empty reply fields
  // either.
  EXPECT_EQ(
      parse_stored_json(text("SELECT metadata FROM messages WHERE arattai_message_id = 'q4'")),
      (Json{{"businessNumberId", "bn_9"}}));
  EXPECT_EQ(text("SELECT IFNULL(metadata, 'null') FROM messages WHERE arattai_message_id = 'a1'"),
            "null");
}

TEST_F(ArattaiWebhook, ReceiptsOnlyMoveStatusesForward) {
  Json first = deliver(customer_message("a1", "u1", "hi")).json();
  std::string conv = first["conversationId"];
  // The template goes in first because the campaign row refers to it by id.
  db().execute(
      "INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, status, "
      "body_text, created_at, updated_at) VALUES ('tpl_1', ?1, 'at_1', 'n', 'c', 'APPROVED', 'b', "
      "1, 1)",
      tenant.workspace_id);
  db().execute(
      "INSERT INTO campaigns (id, workspace_id, name, template_id, created_at) VALUES ('cmp_1', "
      "?1, 'c', 'tpl_1', 1)",
      tenant.workspace_id);
  // The campaignId in the metadata is what ties a message to the campaign whose counters are
  // checked. A receipt finds the message by its ack key.
  auto outbound = [&](const char* id, const char* ack, const char* status) {
    db().execute(
        "INSERT INTO messages (id, workspace_id, conversation_id, direction, arattai_message_id, "
        "status, metadata, created_at) VALUES (?1, ?2, ?3, 'OUTBOUND', ?4, ?5, "
        "'{\"campaignId\":\"cmp_1\"}', 1)",
        id, tenant.workspace_id, conv, ack, status);
  };
  outbound("m1", "k1", "SENT");
  outbound("m2", "k2", "READ");
  outbound("m3", "k3", "SENT");
  auto receipt = [&](const std::string& event, const std::string& ref) {
    return deliver(Json{{"event", event},
                        {"company_id", kCompanyId},
                        {"entity", {{"messages", Json::array({{{"ack_key", ref}}})}}}})
        .json();
  };
  auto status_of = [&](const char* id) {
    return text(std::string("SELECT status FROM messages WHERE id = '") + id + "'");
  };
  // Read as "delivered/read", so "1/0" is one delivered message and none read.
  auto counters = [&] {
    return text("SELECT delivered_count || '/' || read_count FROM campaigns");
  };

  EXPECT_EQ(receipt("chat.message.delivered", "k1"),
            (Json{{"success", true}, {"status", "DELIVERED"}, {"updatedCount", 1}}));
  EXPECT_EQ(status_of("m1"), "DELIVERED");
  EXPECT_EQ(counters(), "1/0");
  receipt("chat.message.delivered", "k1");  // redelivered: no change, no count
  EXPECT_EQ(counters(), "1/0");
  // Another event name than the first receipts, but it leads to the same kind of update. Only the
  // read counter moves, since this message was already counted as delivered.
  receipt("campaign.message.read", "k1");
  EXPECT_EQ(status_of("m1"), "READ");
  EXPECT_EQ(counters(), "1/1");
  receipt("chat.message.delivered", "k2");  // READ is never lowered
  EXPECT_EQ(status_of("m2"), "READ");
  EXPECT_EQ(counters(), "1/1");
  receipt("message.seen", "k3");  // read before delivered: counts as both
  EXPECT_EQ(status_of("m3"), "READ");
  // k3 goes straight from SENT to READ, so both counters rise by one, from 1/1 to 2/2. This keeps
  // the read count from passing the delivered count.
  EXPECT_EQ(counters(), "2/2");
  // The delivered receipt arrives after the read one and must not count again.
  receipt("chat.message.delivered", "k3");
  EXPECT_EQ(counters(), "2/2");

  // A reference by stored id; an unknown one still answers and counts as one.
  receipt("chat.message.delivered", "m1");
  EXPECT_EQ(receipt("chat.message.delivered", "nowhere")["updatedCount"], 1);
  // A message event with status read is a read receipt.
  Json read = {{"event", "chat.message.received"},
               {"status", "read"},
               {"company_id", kCompanyId},
               {"entity", {{"ack_key", "a1"}}}};
  EXPECT_EQ(deliver(read).json()["status"], "READ");
  EXPECT_EQ(text("SELECT status FROM messages WHERE arattai_message_id = 'a1'"), "READ");
  // The event was taken as a receipt for a1 and not stored as a second inbound message.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'INBOUND'"), 1);
}

TEST_F(ArattaiWebhook, TemplateApprovalsAndOtherEvents) {
  auto other = make_tenant(db(), settings, "other@beta.test");
  // Both workspaces hold the same Arattai template id, so an update that ignores the workspace
  // would change both rows and fail the last check.
  for (const auto& ws : {tenant.workspace_id, other.workspace_id}) {
    db().execute(
        "INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, status, "
        "body_text, created_at, updated_at) VALUES (?1, ?2, 'at_9', 'n', 'c', 'PENDING', 'b', 1, "
        "1)",
        ids::uuid(), ws);
  }
  // The status comes in lower case and is both stored and answered in upper case.
  auto r = deliver(Json{{"event", "messagetemplate.approval.updated"},
                        {"company_id", kCompanyId},
                        {"data", {{"template_id", "at_9"}, {"status", "rejected"}}}});
  EXPECT_EQ(r.json(), (Json{{"success", true}, {"templateId", "at_9"}, {"status", "REJECTED"}}));
  EXPECT_EQ(text("SELECT group_concat(status) FROM templates WHERE workspace_id = '" +
                 tenant.workspace_id + "'"),
            "REJECTED");
  EXPECT_EQ(text("SELECT status FROM templates WHERE workspace_id = '" + other.workspace_id + "'"),
            "PENDING");

  // With no event field, the type stands in as the event type. A bare "text" is acknowledged but
  // not treated as a customer message, so nothing is stored.
  Json text_type = {{"type", "text"}, {"company_id", kCompanyId}, {"entity", {{"ack_key", "t"}}}};
  EXPECT_EQ(deliver(text_type).json(),
            (Json{{"success", true}, {"acknowledged", true}, {"eventType", "text"}}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0);
}

TEST_F(ArattaiWebhook, TenantEventsFollowTheCommit) {
  subscribe();
  std::vector<std::string> seen_in_store;
  // The handler opens its own connection, which sees only committed data. An event sent before the
  // commit would record a count that is too low.
  endpoint.on("POST", "/hook", [&](const RecordedRequest& request) {
    // Each delivery happens after the event's writes are committed.
    store::Db reader(settings.db_path, "NORMAL");
    // If the count yields no value, -1 is recorded, which can never match the expected list.
    seen_in_store.push_back(
        std::to_string(reader.scalar_int("SELECT COUNT(*) FROM messages").value_or(-1)));
    return ScriptedAnswer{};
  });
  deliver(customer_message("a1", "u1", "hi"));
  deliver(customer_message("a2", "u1", "again"));
  // No stored message has this ack key, but a status event still goes out to the subscriber.
  deliver(Json{{"event", "chat.message.delivered"},
               {"company_id", kCompanyId},
               {"entity", {{"ack_key", "nope"}}}});
  std::vector<std::string> events;
  for (const auto& r : endpoint.requests("POST", "/hook"))
    events.push_back(r.header("x-vornic-event"));
  EXPECT_EQ(events,
            (std::vector<std::string>{"contact.created", "message.received",
                                      "conversation.session_started", "message.received",
                                      "conversation.session_started", "message.status_updated"}));
  // Matches the event list position by position: three events after the first message, two after
  // the second, and the receipt, which adds no message and so still sees 2.
  EXPECT_EQ(seen_in_store, (std::vector<std::string>{"1", "1", "1", "2", "2", "2"}));
  // Index 1 is the first message.received, since contact.created comes before it.
  auto received = endpoint.requests("POST", "/hook")[1].json();
  EXPECT_EQ(received["data"]["message"]["content"], "hi");
  EXPECT_EQ(received["data"]["contact"]["arattaiUserId"], "u1");
  EXPECT_TRUE(received["data"]["conversation"].contains("sessionExpiresAt"));
  EXPECT_EQ(endpoint.requests("POST", "/hook")[5].json()["data"]["arattaiMessageId"], "nope");
}

TEST_F(ArattaiWebhook, ConsentKeywordsOptOutAndBackIn) {
  Json first = deliver(customer_message("a1", "u1", "hi")).json();
  std::string contact = text("SELECT id FROM contacts");
  db().execute(
      "INSERT INTO audience_lists (id, workspace_id, name, created_at, updated_at) VALUES "
      "('aud_1', ?1, 'VIP', 1, 1)",
      tenant.workspace_id);
  // One active membership and one already ended for another reason, to show which rows an opt-out
  // touches. NULLIF stores the empty reason as NULL.
  for (auto [id, status, reason] :
       {std::tuple{"mem_1", "SUBSCRIBED", ""}, {"mem_2", "UNSUBSCRIBED", "LIST_REMOVED"}}) {
    db().execute(
        "INSERT INTO audience_list_members (id, workspace_id, list_id, contact_id, status, "
        "unsubscribe_reason, created_at) VALUES (?1, ?2, 'aud_1', ?3, ?4, NULLIF(?5, ''), 1)",
        id, tenant.workspace_id, contact, status, reason);
  }

  // Spaces, punctuation and case are ignored when the text is compared with a keyword, so "
  // #stop!! " counts as STOP.
  auto r = deliver(customer_message("a2", "u1", "  #stop!! "));
  ASSERT_TRUE(r.json()["success"].get<bool>()) << r.body;
  int64_t now = clock.now_seconds();
  EXPECT_EQ(text("SELECT marketing_consent || ' ' || opted_out_at FROM contacts"),
            "OPTED_OUT " + std::to_string(now));
  // mem_1 is unsubscribed with REPLY_STOP. mem_2 was already out and keeps its original reason.
  EXPECT_EQ(text("SELECT group_concat(status || ':' || IFNULL(unsubscribe_reason, '-'), ',') FROM "
                 "(SELECT * FROM audience_list_members ORDER BY id)"),
            "UNSUBSCRIBED:REPLY_STOP,UNSUBSCRIBED:LIST_REMOVED");
  EXPECT_EQ(text("SELECT content FROM messages WHERE type = 'NOTE'"),
            "[Automated Compliance] Customer replied \"STOP\". Automatically unsubscribed from "
            "marketing audience lists and globally excluded from future promotional broadcasts.");
  // The confirmation goes out through the Arattai API, once, with the workspace's company id and
  // token.
  auto sends = arattai.requests("POST", "/api/v1/messages");
  ASSERT_EQ(sends.size(), 1u);
  EXPECT_EQ(sends[0].json()["user_id"], "u1");
  EXPECT_EQ(sends[0].json()["content"]["body"],
            "You have successfully unsubscribed from promotional messages. Reply START at any "
            "time to opt back in.");
  EXPECT_EQ(sends[0].header("arattai-companyid"), kCompanyId);
  EXPECT_EQ(sends[0].header("authorization"), "Bearer arattai-token");
  EXPECT_EQ(text("SELECT status || ' ' || arattai_message_id FROM messages WHERE direction = "
                 "'OUTBOUND' AND type = 'TEXT'"),
            "SENT ack_reply_1");

  // From here on the API fails, so the opt-in below has to succeed without its confirmation.
  arattai.on("POST", "/api/v1/messages", 500, Json{{"message", "down"}});
  clock.advance_seconds(60);
  r = deliver(customer_message("a3", "u1", "Start"));
  ASSERT_TRUE(r.json()["success"].get<bool>()) << r.body;
  EXPECT_EQ(text("SELECT marketing_consent FROM contacts"), "OPTED_IN");
  // Opting back in restores every membership of this contact, even the one removed for another
  // reason, and clears the reasons.
  EXPECT_EQ(text("SELECT group_concat(status || ':' || IFNULL(unsubscribe_reason, '-'), ',') FROM "
                 "(SELECT * FROM audience_list_members ORDER BY id)"),
            "SUBSCRIBED:-,SUBSCRIBED:-");
  // One note for the opt-out and one for the opt-in.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE type = 'NOTE'"), 2);
  // The failed confirmation stores no reply, and loses nothing else.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'OUTBOUND' AND type = 'TEXT'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE direction = 'INBOUND'"), 3);

  // The keyword has to be the whole message. A sentence that merely contains "stop" leaves the
  // consent unchanged.
  deliver(customer_message("a4", "u1", "please stop sending offers"));
  EXPECT_EQ(text("SELECT marketing_consent FROM contacts"), "OPTED_IN");
}

TEST_F(ArattaiWebhook, OptOutWithoutACompanyIdChangesConsentButSendsNoReply) {
  auto other = make_tenant(db(), settings, "nocompany@delta.test");
  // Connected by number alone, so the phone header must identify the workspace. The stored number
  // has spaces and the header has none, but the digits agree.
  connect(other.workspace_id, "", "+91 99999 00000", "s-d");
  Json event = customer_message("d1", "u9", "STOP", "919811100000");
  event.erase("company_id");
  std::string body = event.dump();
  auto r = api.send(
      "POST", "/api/webhooks/arattai/conversation", body,
      {{"X-Arattai-Signature", sign_hex("s-d", body)}, {"X-Arattai-Phone", "+919999900000"}});
  ASSERT_TRUE(r.json()["success"].get<bool>()) << r.body;
  EXPECT_EQ(text("SELECT marketing_consent FROM contacts WHERE workspace_id = '" +
                 other.workspace_id + "'"),
            "OPTED_OUT");
  // Consent and the compliance note do not depend on the reply: both are stored even though
  // nothing is sent.
  EXPECT_EQ(count("SELECT COUNT(*) FROM messages WHERE type = 'NOTE'"), 1);
  EXPECT_TRUE(arattai.requests("POST", "/api/v1/messages").empty());
}

// Puts eight unsuitable values into seven top-level fields, 56 events in all, and posts each one
// first with a wrong secret and then with the right one.
TEST_F(ArattaiWebhook, BadInputNeverCrashesOrStoresUnverifiedRows) {
  const char* fields[] = {"event", "entity", "company_id", "status", "data", "messages", "meta"};
  Json values[] = {nullptr,
                   7,
                   -1.5,
                   true,
                   "",
                   Json::array({Json::object()}),
                   Json::object(),
                   std::string(5000, 'x')};
  int sent = 0;
  for (const char* field : fields) {
    for (const Json& value : values) {
      // The counter gives each event its own ack key, bad_0 to bad_55, so none is answered as a
      // redelivery of an earlier one.
      Json event = customer_message("bad_" + std::to_string(sent++), "u1", "hi");
      event[field] = value;
      // When the entity is still an object, the sender inside it is replaced as well, so the
      // nested field is tried with the same values.
      if (event["entity"].is_object()) event["entity"]["user"] = value;
      std::string body = event.dump();
      // Forged: refused or acknowledged, never stored.
      auto forged = deliver(body, "conversation", "not-the-secret");
      // Both answers are legitimate: 401 when the workspace is found and the signature fails, 200
      // when the damaged event leads to no workspace.
      EXPECT_TRUE(forged.status == 200 || forged.status == 401) << body;
      // Counts the whole table, so from the second round on it also requires that the earlier
      // signed events stored no message.
      EXPECT_EQ(count("SELECT COUNT(*) FROM messages"), 0) << body;
      // Signed: answered 200 whatever the shape.
      auto signed_r = deliver(body);
      EXPECT_EQ(signed_r.status, 200) << field << " " << signed_r.body;
    }
  }
  // A body over the service's size limit is refused before it is read.
  auto huge = deliver(std::string(settings.max_body_bytes + 10, ' '));
  EXPECT_EQ(huge.status, 413);
}

}  // namespace
}  // namespace vornic::testing

namespace vornic::testing {
namespace {

// Each row stores a number in one notation and presents it in another, and the two agree once
// everything but the digits is dropped.
TEST_F(ArattaiWebhook, BusinessNumbersMatchByDigitsWhateverTheirSeparators) {
  struct Case {
    const char* stored;
    const char* presented;
  } cases[] = {
      {"+91 (98000) 00-003", "919800000003"},  // the usual separators: found through the index
      {"91/9800000004", "+91 98000 00004"},    // anything else: found by reading the rows
  };
  // Keeps owner addresses, ack keys and user ids distinct, since both cases run against the same
  // database.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    auto other = make_tenant(db(), settings, "owner" + std::to_string(++n) + "@digits.test");
    connect(other.workspace_id, "", c.stored, "digits-secret");
    Json event = customer_message("d" + std::to_string(n), "ud" + std::to_string(n), "hello");
    // With the company id gone, a match on the number is the only way to this workspace, so a
    // stored message proves the match.
    event.erase("company_id");
    std::string body = event.dump();
    auto r = api.send("POST", "/api/webhooks/arattai/conversation", body,
                      {{"X-Arattai-Phone", c.presented},
                       {"X-Arattai-Signature", sign_hex("digits-secret", body)}});
    EXPECT_EQ(r.status, 200) << r.body;
    // Limited to the new workspace, so the row left by the previous case is not counted.
    EXPECT_EQ(
        count("SELECT COUNT(*) FROM messages WHERE workspace_id = '" + other.workspace_id + "'"),
        1);
  }
}

}  // namespace
}  // namespace vornic::testing
