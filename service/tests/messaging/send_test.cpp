// The send route: what Arattai receives for every kind, the window rule, the sending number,
// reply context, FAILED storage with 502, assignment, notes, and the refusals.
#include <gtest/gtest.h>

#include <atomic>

#include "arattai/credentials.h"
#include "messaging/inbox_fixture.h"
#include "messaging/outbound.h"
#include "store/db.h"
#include "support/fake_peer.h"

namespace vornic::testing {
namespace {

// Checks the pure text and link helpers directly, without a service or a store, so the route tests
// below need to cover only one ordinary case of each.
TEST(SendRules, TemplateFillingAndFallbackTexts) {
  // Placeholders count from 1 and may repeat. With two values {{3}} becomes empty, while {{x}} is
  // not a number and stays as written.
  EXPECT_EQ(messaging::fill_template_body("Hi {{1}}, order {{2}} is ready, {{1}}! {{3}}{{x}}",
                                          Json::array({"Asha", 42})),
            "Hi Asha, order 42 is ready, Asha! {{x}}");
  // Only null becomes empty; 0 and false are real values and are written out.
  EXPECT_EQ(messaging::fill_template_body("{{1}}/{{2}}/{{3}}", Json::array({0, false, nullptr})),
            "0/false/");
  // An option is either a string or an object with a title. Titles are trimmed, and the numbering
  // starts at 1.
  EXPECT_EQ(messaging::quick_reply_text("Pick one", Json::array({"Yes", {{"title", " No "}}})),
            "Pick one\n\n1. Yes\n2. No");
  // Exactly one slash joins the two parts, whether both sides bring one, as here, or only the base
  // lacks it; a link that is already absolute is left alone.
  EXPECT_EQ(messaging::absolute_media_url("https://app.test/", "/api/files/a.png"),
            "https://app.test/api/files/a.png");
  EXPECT_EQ(messaging::absolute_media_url("https://app.test", "api/files/a.png"),
            "https://app.test/api/files/a.png");
  EXPECT_EQ(messaging::absolute_media_url("https://app.test", "https://cdn.test/a.png"),
            "https://cdn.test/a.png");
  // The old phone is removed and the new one added after the parameters that stay. The empty name
  // is left out, the plus and the space are percent-encoded, and the fragment remains at the end.
  EXPECT_EQ(messaging::with_query_parameters("https://shop.test/app?phone=old&x=1#top",
                                             {{"phone", "+91 98"}, {"name", ""}, {"user_id", "7"}}),
            "https://shop.test/app?x=1&phone=%2B91%2098&user_id=7#top");
  EXPECT_EQ(messaging::with_query_parameters("not a url", {{"phone", "1"}}), "not a url");

  // The two entries spell their id and phone keys differently, and both spellings must be
  // understood.
  Json numbers = {{"data",
                   {{{"id", "bn_other"}, {"phonenumber", "+1 555 0100"}},
                    {{"business_number_id", "bn_ours"}, {"full_phonenumber", "+91-98000-00000"}}}}};
  // The stored number lacks the country code and the listed one has dashes, yet they match:
  // 9800000000 is the end of 919800000000.
  EXPECT_EQ(messaging::choose_business_number(numbers, "9800000000"), "bn_ours");
  // Without a match the first entry is used, and an empty list gives an empty id.
  EXPECT_EQ(messaging::choose_business_number(numbers, "+44 1"), "bn_other");
  EXPECT_EQ(messaging::choose_business_number(Json::array(), "+44 1"), "");
}

// A connected workspace with one contact and one open conversation, facing a scripted Arattai.
// Tests steer it through `refuse`, send through send(), and read what went out through wire().
class Send : public InboxFixture {
 protected:
  void configure(Settings& s) override { s.arattai_api_url = arattai.origin(); }

  void SetUp() override {
    InboxFixture::SetUp();
    // The handler looks at `refuse` on each request, so a test can change it between two sends
    // without scripting the peer again.
    arattai.on("POST", "/api/v1/messages", [this](const RecordedRequest& r) {
      std::string type = r.json().value("type", "");
      if (refuse == type || refuse == "*") {
        return ScriptedAnswer{500, R"({"message":"Recipient blocked"})"};
      }
      // The counter grows only for accepted messages, so refused ones use up no number: the first
      // accepted send gets ack_1, the next ack_2.
      return ScriptedAnswer{200, R"({"data":{"ack_key":"ack_)" + std::to_string(++sent) + R"("}})"};
    });
    // The listed phone equals the connected one, so a lookup resolves to bn_1.
    arattai.on("GET", "/api/v1/businessnumbers", 200,
               Json{{"data", {{{"id", "bn_1"}, {"phonenumber", "+919800000000"}}}}});
    connect(acme, "+919800000000");
    add_contact(acme, "cnt_1", "+919811111111", "Asha");
    // The window is open for another hour, so free text is allowed unless a test closes it.
    add_conversation(acme, "conv_1", "cnt_1", now() - 60, now() + 3600);
  }

  // The row id is built from the workspace id, so calling this for the second tenant does not
  // collide. The secrets are sealed because the service unseals them before use; the wire tests
  // expect the plain token_1 back.
  void connect(const TestTenant& t, const std::string& phone) {
    db().execute(
        "INSERT INTO arattai_credentials (id, workspace_id, company_id, access_token_encrypted, "
        "primary_shared_secret, phone_number, updated_at) VALUES (?1, ?2, 'company_1', ?3, ?4, "
        "?5, ?6)",
        "cred_" + t.workspace_id, t.workspace_id, arattai::seal_secret(settings, "token_1"),
        arattai::seal_secret(settings, "shared_1"), phone, now());
  }

  // The conversation is filled in only when the body has none, so a test can still pass an empty
  // or foreign id. `as` sends through another client, for another user or for nobody.
  TestResponse send(Json body, TestClient* as = nullptr) {
    body["conversationId"] = body.value("conversationId", "conv_1");
    return (as ? *as : api).post("/api/messages/send", body);
  }
  // Number lookups are GET requests and do not appear here, so the size counts message attempts
  // alone.
  std::vector<RecordedRequest> wire() { return arattai.requests("POST", "/api/v1/messages"); }

  FakePeer arattai;
  std::atomic<int> sent{0};
  std::string refuse;  // a wire type Arattai refuses, "*" for all
};

// Sends one message of each kind and compares three things: the request Arattai got, the message
// in the answer, and the conversation's snippet.
TEST_F(Send, EveryKindReachesArattaiAsItsWireForm) {
  // The body uses {{1}} twice, but the wire form carries two parameters, one for each value and
  // not for each placeholder.
  db().execute(
      "INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, language, "
      "status, body_text, created_at, updated_at) VALUES ('tpl_1', ?1, 'at_1', 'order_ready', "
      "'TRANSACTIONAL', 'en_GB', 'APPROVED', 'Hi {{1}}, order {{2}} is ready. Bye {{1}}', 0, 0)",
      acme.workspace_id);
  db().execute(
      "INSERT INTO mini_apps (id, workspace_id, name, url, description, created_at, updated_at) "
      "VALUES ('app_1', ?1, 'Catalogue', 'https://shop.test/c', 'Browse', 0, 0)",
      acme.workspace_id);
  // The rows also pin smaller rules: text is trimmed, coordinates stay strings, quick reply ids
  // count from 1, and the number 42 becomes the text "42" as a template parameter.
  struct Case {
    const char* name;
    const char* body;
    const char* wire;  // the expected request body, less the recipient
    const char* type;
    std::string content;
  } cases[] = {
      {"text", R"({"text": "  Hi there  "})",
       R"({"category": "display", "type": "text", "content": {"body": "Hi there"}})", "TEXT",
       "Hi there"},
      {"media",
       R"({"mediaUrl": "/api/files/tenants/ws_1/inbox/photo.png", "mediaType": "Image",
           "text": "Look"})",
       R"({"category": "display", "type": "image", "content": {
           "link": "http://app.vornic.test/api/files/tenants/ws_1/inbox/photo.png",
           "caption": "Look"}})",
       "IMAGE", "Look"},
      {"location",
       R"({"location": {"name": "Shop", "address": "MG Road", "latitude": "12.97",
           "longitude": "77.59"}})",
       R"({"category": "display", "type": "location", "content": {"latitude": "12.97",
           "longitude": "77.59", "name": "Shop", "address": "MG Road"}})",
       "LOCATION", "Shop - MG Road"},
      {"quick replies", R"({"quickReplies": {"prompt": "Pick", "options": ["Yes", "No"]}})",
       R"({"category": "input", "type": "quick_reply", "content": {"body": "Pick",
           "options": [{"id": 1, "label": "Yes"}, {"id": 2, "label": "No"}]}})",
       "QUICK_REPLIES", "Pick"},
      {"template", R"({"templateId": "tpl_1", "templateVariables": ["Asha", 42]})",
       R"({"recipient": "7919811111111", "type": "template", "template": {"name": "order_ready",
           "language": {"code": "en_GB"}, "components": [{"type": "body", "parameters": [
           {"type": "text", "text": "Asha"}, {"type": "text", "text": "42"}]}]}})",
       "TEMPLATE", "Hi Asha, order 42 is ready. Bye Asha"},
      {"mini-app", R"({"miniAppId": "app_1"})",
       R"({"category": "miniapp", "type": "miniapp", "content": {"title": "Catalogue",
           "description": "Browse", "button_text": "Open Catalogue",
           "url": "https://shop.test/c?phone=%2B919811111111&name=Asha&user_id=7919811111111"}})",
       "MINIAPP",
       "[Mini-App: Catalogue]\nBrowse\nhttps://shop.test/c?phone=%2B919811111111&name=Asha&"
       "user_id=7919811111111"},
  };
  for (const auto& c : cases) {
    // Forgets the requests of the previous row, so wire()[0] belongs to this one. The scripted
    // answers stay, and so does the `sent` counter.
    arattai.clear();
    auto r = send(Json::parse(c.body));
    ASSERT_EQ(r.status, 200) << c.name << ": " << r.body;
    // This must stop the test on failure, because the lines below index the first request.
    ASSERT_EQ(wire().size(), 1u) << c.name;
    Json received = wire()[0].json();
    EXPECT_EQ(received["user_id"], "7919811111111") << c.name;
    // The recipient is checked once for all rows and then removed, so the table need not repeat
    // it. The template form carries the same id again as "recipient", which stays in its row.
    received.erase("user_id");
    EXPECT_EQ(received, Json::parse(c.wire)) << c.name;
    EXPECT_EQ(wire()[0].header("authorization"), "Bearer token_1");
    EXPECT_EQ(wire()[0].header("arattai-companyid"), "company_1");
    Json message = r.json()["message"];
    EXPECT_EQ(message["type"], c.type) << c.name;
    EXPECT_EQ(message["content"], c.content) << c.name;
    EXPECT_EQ(message["status"], "SENT") << c.name;
    EXPECT_EQ(message["direction"], "OUTBOUND");
    // The counter runs on across the rows, so its current value is the number just handed out.
    EXPECT_EQ(message["arattaiMessageId"], "ack_" + std::to_string(sent.load())) << c.name;
    EXPECT_EQ(message["metadata"]["userId"], acme.user_id);
    EXPECT_EQ(text_of("SELECT last_message_snippet FROM conversations WHERE id = ?1", "conv_1"),
              c.content);
  }
  // The store keeps the relative path as it was sent; the absolute link is made for the wire
  // alone.
  auto media = db().scalar_text("SELECT media_url FROM messages WHERE type = 'IMAGE'");
  EXPECT_EQ(media, "/api/files/tenants/ws_1/inbox/photo.png");
  // Without a name and an address the content falls back to the coordinates.
  auto location = send({{"location", {{"latitude", "1.5"}, {"longitude", "2"}}}}).json();
  EXPECT_EQ(location["message"]["content"], "1.5, 2");
  EXPECT_EQ(location["message"]["metadata"]["location"]["latitude"], "1.5");
}

TEST_F(Send, RefusedQuickRepliesAndMiniAppsFallBackToText) {
  // Only this wire type is refused, so the second attempt, sent as plain text, goes through.
  refuse = "quick_reply";
  auto quick = send({{"quickReplies", {{"prompt", "Pick"}, {"options", {"Yes", "No"}}}}});
  EXPECT_EQ(quick.status, 200) << quick.body;
  // The first request is the refused quick reply, the second the numbered text.
  ASSERT_EQ(wire().size(), 2u);
  EXPECT_EQ(wire()[1].json()["content"]["body"], "Pick\n\n1. Yes\n2. No");
  // The message keeps the kind the user chose, although text is what arrived.
  EXPECT_EQ(quick.json()["message"]["type"], "QUICK_REPLIES");

  arattai.clear();
  refuse = "miniapp";
  // The mini-app is given in the body instead of by a stored id, and has no description, so the
  // fixed line "Tap to open interactive view" takes its place. The contact's phone, name and id
  // are added to the link here too.
  auto app =
      send({{"type", "MINIAPP"}, {"miniApp", {{"name", "Menu"}, {"url", "https://m.test"}}}});
  EXPECT_EQ(app.status, 200) << app.body;
  ASSERT_EQ(wire().size(), 2u);
  EXPECT_EQ(wire()[1].json()["content"]["body"],
            "Menu\nTap to open interactive view\n\nOpen Mini-App: "
            "https://m.test?phone=%2B919811111111&name=Asha&user_id=7919811111111");
}

TEST_F(Send, ClosedWindowRefusesFreeTextButSendsATemplate) {
  db().execute(
      "INSERT INTO templates (id, workspace_id, arattai_template_id, name, category, status, "
      "body_text, created_at, updated_at) VALUES ('tpl_1', ?1, 'at_1', 'hello', 'MARKETING', "
      "'APPROVED', 'Hello {{1}}', 0, 0)",
      acme.workspace_id);
  // A window that ended one second ago and one that was never opened must behave alike.
  for (std::optional<int64_t> window :
       {std::optional<int64_t>(now() - 1), std::optional<int64_t>()}) {
    db().execute("UPDATE conversations SET session_expires_at = ?1 WHERE id = 'conv_1'", window);
    // Clearing inside the loop makes the emptiness check below speak of this round's text only,
    // not of the template sent in the round before.
    arattai.clear();
    auto text = send({{"text", "Are you there?"}});
    EXPECT_EQ(text.status, 403);
    EXPECT_EQ(text.json()["error"], "SESSION_EXPIRED");
    EXPECT_EQ(text.json()["message"],
              "The customer service window has expired. You must send an approved Arattai "
              "message template to re-engage this customer.");
    EXPECT_TRUE(wire().empty());

    // A template may be sent outside the window, which is how a conversation is taken up again.
    auto templated = send({{"templateId", "tpl_1"}});
    EXPECT_EQ(templated.status, 200) << templated.body;
    EXPECT_EQ(templated.json()["message"]["content"], "Hello {{1}}");  // sent without variables
    ASSERT_EQ(wire().size(), 1u);
    // With no variables there are no parameters to pass, so the list of components is empty.
    EXPECT_EQ(wire()[0].json()["template"]["components"], Json::array());
  }
  // A text refused for the window leaves no row at all, unlike a failed send, which is stored as
  // FAILED.
  EXPECT_EQ(*db().scalar_int("SELECT count(*) FROM messages WHERE type = 'TEXT'"), 0);
}

// A failed send still leaves its traces: the row, the snippet and the assignment stay, so the
// inbox shows what was tried and by whom.
TEST_F(Send, FailedSendIsStoredFailedAnswered502AndStillAssigns) {
  refuse = "*";
  auto r = send({{"text", "Hello"}});
  EXPECT_EQ(r.status, 502);
  EXPECT_EQ(r.json()["success"], false);
  EXPECT_EQ(r.json()["error"], "ARATTAI_API_ERROR");
  EXPECT_EQ(r.json()["details"], "Recipient blocked");
  EXPECT_EQ(r.json()["message"]["status"], "FAILED");
  // Arattai gave no ack key, so the id is null and not an empty string.
  EXPECT_TRUE(r.json()["message"]["arattaiMessageId"].is_null());
  std::string id = r.json()["message"]["id"];
  EXPECT_EQ(text_of("SELECT status FROM messages WHERE id = ?1", id), "FAILED");
  EXPECT_EQ(text_of("SELECT last_message_snippet FROM conversations WHERE id = ?1", "conv_1"),
            "Hello");
  // The first sender takes an unassigned conversation, even when the send fails.
  EXPECT_EQ(text_of("SELECT assigned_user_id FROM conversations WHERE id = ?1", "conv_1"),
            acme.user_id);

  refuse.clear();
  // A second user of the same workspace, so that keeping the first assignment can be told from
  // replacing it.
  TestTenant agent = add_member(db(), settings, acme, "agent@acme.test", "AGENT");
  TestClient agent_api = client();
  sign_in(agent_api, agent);
  EXPECT_EQ(send({{"text", "Second"}}, &agent_api).status, 200);
  EXPECT_EQ(text_of("SELECT assigned_user_id FROM conversations WHERE id = ?1", "conv_1"),
            acme.user_id);  // already assigned: kept

  // An unreachable Arattai is the same failure.
  settings.arattai_api_url = "http://127.0.0.1:1";
  // The restart puts the changed address into effect, and the client then signs in again. `refuse`
  // is already cleared, so this failure can come only from the connection.
  restart();
  sign_in(api, acme);
  auto unreachable = send({{"text", "Third"}});
  EXPECT_EQ(unreachable.status, 502);
  EXPECT_EQ(unreachable.json()["message"]["status"], "FAILED");
  // The wording of a connection error is not fixed, so the test asks only for some text.
  EXPECT_FALSE(unreachable.json()["details"].get<std::string>().empty());
}

TEST_F(Send, PlaceholderContactIsReachedByPhone) {
  // The conversation is started from a phone number alone, so the contact has no real Arattai user
  // id yet.
  auto started = api.post("/api/conversations", {{"phoneNumber", "+919822222222"}}).json();
  std::string conversation = started["conversation"]["id"];
  auto r = send({{"conversationId", conversation}, {"text", "Hello"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json received = wire().back().json();
  // The phone takes the place of the user id; sending the placeholder id would address nobody.
  EXPECT_EQ(received["phone_number"], "+919822222222");
  EXPECT_FALSE(received.contains("user_id"));
}

// The three steps climb in priority: first the lookup, then the number found in inbound metadata,
// then a stored value that is used directly. Each step leaves the weaker sources in place, so the
// result shows which one wins.
TEST_F(Send, SendingNumberFromStoredPhoneInboundMetadataOrLookup) {
  auto number_of_last_send = [&] { return wire().back().header("arattai-businessnumberid"); };
  // Nothing inbound names a number yet, so the stored phone is looked up in the account's list and
  // gives bn_1.
  send({{"text", "a"}});
  EXPECT_EQ(number_of_last_send(), "bn_1");
  EXPECT_EQ(arattai.requests("GET", "/api/v1/businessnumbers").size(), 1u);

  // The customer wrote to this number, so the answer leaves from it, ahead of any lookup.
  db().execute(
      "INSERT INTO messages (id, workspace_id, conversation_id, direction, content, status, "
      "metadata, created_at) VALUES ('m_in', ?1, 'conv_1', 'INBOUND', 'hi', 'READ', "
      "'{\"businessNumberId\":\"bn_inbound\"}', ?2)",
      acme.workspace_id, now());
  send({{"text", "b"}});
  EXPECT_EQ(number_of_last_send(), "bn_inbound");

  // This stored value is sent as the number id unchanged. It wins although the inbound message
  // with bn_inbound is still there.
  db().execute(
      "UPDATE arattai_credentials SET phone_number = '91980000000012' WHERE "
      "workspace_id = ?1",
      acme.workspace_id);
  // Drops the lookup of the first step; otherwise the last check would find it.
  arattai.clear();
  send({{"text", "c"}});
  EXPECT_EQ(number_of_last_send(), "91980000000012");
  EXPECT_TRUE(arattai.requests("GET", "/api/v1/businessnumbers").empty());
}

TEST_F(Send, ReplyContextFromTheQuotedMessage) {
  // The quoted message has an Arattai id of its own, so the test can tell the store's id from the
  // channel's in the reply record.
  add_message(acme, "m_quoted", "conv_1", now() - 30, "INBOUND", "Where is my order?", "wamid_1");
  auto r = send({{"text", "On its way"}, {"replyToMessageId", "m_quoted"}});
  ASSERT_EQ(r.status, 200) << r.body;
  Json metadata = r.json()["message"]["metadata"];
  // The request named only the id. The text comes from the quoted row, and the sender's name from
  // the contact, as that message was inbound.
  EXPECT_EQ(metadata["replyTo"], (Json{{"id", "m_quoted"},
                                       {"arattaiMessageId", "wamid_1"},
                                       {"senderName", "Asha"},
                                       {"text", "Where is my order?"}}));
  EXPECT_EQ(metadata["replyToArattaiMessageId"], "wamid_1");
  // The whole answer of Arattai is kept in the metadata, here with the key of the first accepted
  // send.
  EXPECT_EQ(metadata["arattaiResponse"]["data"]["ack_key"], "ack_1");
  // The reply record stays in the store and is not part of the message body sent out.
  EXPECT_FALSE(wire()[0].json().contains("replyTo"));

  // The caller supplies its own reply record without the Arattai id, and the service fills that in
  // from the stored message.
  auto given = send({{"text", "Also"}, {"replyTo", {{"id", "m_quoted"}, {"text", "Where?"}}}});
  EXPECT_EQ(given.json()["message"]["metadata"]["replyTo"]["arattaiMessageId"], "wamid_1");
}

TEST_F(Send, InternalNoteNeedsNoChannelOrWindow) {
  // With no credentials and no window an ordinary text would be refused, so a 200 below shows that
  // notes skip both checks.
  db().execute("DELETE FROM arattai_credentials");
  db().execute("UPDATE conversations SET session_expires_at = NULL");
  // Three ways to mark a note, all with the same result; the value is accepted in lower and upper
  // case.
  for (Json marker :
       {Json{{"isInternalNote", true}}, Json{{"mediaType", "note"}}, Json{{"type", "NOTE"}}}) {
    // 100 characters are longer than the snippet allows, so the cut after 80 characters behind
    // "[Note] " can be seen.
    marker["text"] = std::string(100, 'n');
    marker["authorName"] = "Someone Else";
    auto r = send(marker);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["isInternalNote"], true);
    Json note = r.json()["message"];
    EXPECT_EQ(note["type"], "NOTE");
    EXPECT_EQ(note["status"], "SENT");
    EXPECT_TRUE(note["id"].get<std::string>().starts_with("msg_note_"));
    EXPECT_EQ(note["metadata"]["isInternalNote"], true);
    EXPECT_EQ(note["metadata"]["authorName"], "owner");  // the signed-in author, not the body's
  }
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(text_of("SELECT last_message_snippet FROM conversations WHERE id = ?1", "conv_1"),
            "[Note] " + std::string(80, 'n'));
  // Writing a note does not take the conversation, whereas a send to the customer does.
  EXPECT_EQ(text_of("SELECT assigned_user_id FROM conversations WHERE id = ?1", "conv_1"),
            std::nullopt);
}

TEST_F(Send, Refusals) {
  // The other workspace gets a contact, an open conversation and credentials, so the 404 for its
  // conversation can only be a matter of ownership. It is the same answer as for an id that does
  // not exist.
  add_contact(other, "cnt_theirs", "+15550001");
  add_conversation(other, "conv_theirs", "cnt_theirs", now(), now() + 3600);
  connect(other, "+15550000");
  // Each row breaks one rule and leaves the rest valid. Where no conversation is named, send()
  // supplies the open one, so the refusal comes from the content.
  struct Case {
    Json body;
    int status;
    std::string error;
  } cases[] = {
      {{{"conversationId", ""}, {"text", "x"}}, 400, "Missing conversationId"},
      {{{"conversationId", "conv_nope"}, {"text", "x"}}, 404, "Conversation not found"},
      {{{"conversationId", "conv_theirs"}, {"text", "x"}}, 404, "Conversation not found"},
      {{{"text", "   "}}, 400, "Message content cannot be empty"},
      {{{"templateId", "tpl_nope"}}, 404, "Template not found"},
      {{{"mediaUrl", "/a.exe"}, {"mediaType", "program"}},
       400,
       "mediaType must be image, document, audio or video"},
  };
  for (const auto& c : cases) {
    auto r = send(c.body);
    EXPECT_EQ(r.status, c.status) << c.body;
    EXPECT_EQ(r.json()["error"], c.error) << c.body;
  }
  // Broken JSON cannot pass through send(), which takes a parsed body, so it is posted raw.
  EXPECT_EQ(api.send("POST", "/api/messages/send", "{oops").json()["error"], "Invalid JSON body");
  // Covers all refusals so far at once: none of them reached Arattai.
  EXPECT_TRUE(wire().empty());
  EXPECT_EQ(count_of("SELECT count(*) FROM messages WHERE conversation_id = ?1", "conv_theirs"), 0);

  // This comes after the table, since without credentials its rows could be refused for the wrong
  // reason.
  db().execute("DELETE FROM arattai_credentials WHERE workspace_id = ?1", acme.workspace_id);
  auto unconfigured = send({{"text", "x"}});
  EXPECT_EQ(unconfigured.status, 400);
  EXPECT_EQ(unconfigured.json()["error"],
            "Arattai Business account not configured for this workspace");

  // A client that never signed in; the conversation id is valid, so the missing session is what is
  // refused.
  TestClient anonymous = client();
  EXPECT_EQ(send({{"text", "x"}}, &anonymous).json()["code"], "RLS_VIOLATION");
}

}  // namespace
}  // namespace vornic::testing

namespace vornic::testing {
namespace {

// The events the inbox raises, as the tenant's endpoint receives them.
class InboxEvents : public Send {
 protected:
  // The base setup signs in the client that registers the webhook, so it runs first. The
  // subscription names three events, and the test then shows which actions raise them.
  void SetUp() override {
    Send::SetUp();
    crm.on("POST", "/hook", 200, Json{{"ok", true}});
    auto r =
        api.post("/api/webhooks/tenant",
                 {{"name", "CRM"},
                  {"url", crm.origin() + "/hook"},
                  {"subscribedEvents", {"contact.created", "contact.updated", "message.sent"}}});
    ASSERT_EQ(r.status, 200) << r.body;
  }
  // Events come back in order of arrival, which the test uses to match them to the actions by
  // index.
  std::vector<Json> received() {
    std::vector<Json> events;
    for (const auto& r : crm.requests("POST", "/hook")) events.push_back(r.json());
    return events;
  }
  // A separate peer from `arattai`, so the tenant's events and the channel's messages are recorded
  // apart.
  FakePeer crm;
};

// Six actions give three events: the single contact, its update and the successful send. The bulk
// import, the internal note and the refused send raise none.
TEST_F(InboxEvents, ContactsAndSuccessfulSendsAreAnnounced) {
  auto created = api.post("/api/contacts", {{"name", "Ravi"}, {"phoneNumber", "+1555"}});
  api.put("/api/contacts", {{"id", created.json()["contact"]["id"]}, {"tags", {"Gold"}}});
  api.post("/api/contacts", {{"contacts", {{{"name", "Imported"}, {"phoneNumber", "+1556"}}}}});
  auto sent = send({{"text", "Hello"}});
  send({{"text", "Note"}, {"isInternalNote", true}});
  refuse = "*";
  send({{"text", "Lost"}});

  auto events = received();
  // The exact count is what proves the silent actions silent; it must also stop the test, because
  // the lines below index the events.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0]["event"], "contact.created");
  EXPECT_EQ(events[0]["workspaceId"], acme.workspace_id);
  // The event carries the same contact the route answered with, so a receiver sees what the caller
  // saw.
  EXPECT_EQ(events[0]["data"], created.json()["contact"]);
  EXPECT_EQ(events[1]["event"], "contact.updated");
  EXPECT_EQ(events[1]["data"]["tags"], Json::array({"Gold"}));
  // The update sent only tags, yet the event holds the whole contact, with its unchanged name.
  EXPECT_EQ(events[1]["data"]["name"], "Ravi");
  EXPECT_EQ(events[2]["event"], "message.sent");
  EXPECT_EQ(events[2]["data"], (Json{{"message", sent.json()["message"]},
                                     {"conversationId", "conv_1"},
                                     {"contactId", "cnt_1"}}));
}

}  // namespace
}  // namespace vornic::testing
