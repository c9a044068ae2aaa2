// The inbound event format, read without the store: names and kinds, routing, receipts, customer
// messages, quoted messages, handshakes, signatures, and tolerance of any JSON shape.
#include <gtest/gtest.h>

#include "core/crypto.h"
#include "messaging/inbound_event.h"

namespace vornic::messaging {
namespace {

Json parse(const char* text) {
  return Json::parse(text);
}

// The name is trimmed and lower-cased, and a number is read as text (42 gives "42"), while arrays
// and objects count as absent. The group matters when no name is given: a bare ack_key is a
// delivery receipt under "messages" but a customer message under "conversation".
TEST(InboundEvent, NamesAndKinds) {
  struct Case {
    const char* body;
    const char* group;
    const char* name;
    EventKind kind;
  } cases[] = {
      {R"({"event":"chat.message.received"})", "conversation", "chat.message.received",
       EventKind::CustomerMessage},
      {R"({"event":" Chat.Message.Received ","status":"read"})", "conversation",
       "chat.message.received", EventKind::Receipt},  // the receipt rule comes first
      {R"({"entity":{"status":"Seen"}})", "conversation", "seen", EventKind::Receipt},
      {R"({"type":"text"})", "conversation", "text", EventKind::Other},
      {R"({})", "conversation", "", EventKind::CustomerMessage},
      {R"({"ack_key":"a1"})", "messages", "chat.message.delivered", EventKind::Receipt},
      {R"({"ack_key":"a1"})", "conversation", "", EventKind::CustomerMessage},
      {R"({"event":"chat.message.sent"})", "conversation", "chat.message.sent", EventKind::Receipt},
      {R"({"event":"campaign.message.read"})", "promotional", "campaign.message.read",
       EventKind::Receipt},
      {R"({"event":"auth.otp.delivered"})", "authentication", "auth.otp.delivered",
       EventKind::Receipt},
      {R"({"event":"chat.message.failed"})", "conversation", "chat.message.failed",
       EventKind::Other},
      {R"({"event":"miniapp.form.submitted"})", "miniapps", "miniapp.form.submitted",
       EventKind::Other},
      {R"({"action":"template.updated"})", "conversation", "template.updated",
       EventKind::TemplateApproval},
      {R"({"event":"MessageTemplate.Approval.Updated"})", "transactional",
       "messagetemplate.approval.updated", EventKind::TemplateApproval},
      {R"({"event":42})", "conversation", "42", EventKind::Other},
      {R"({"event":["x"],"type":{"a":1}})", "conversation", "", EventKind::CustomerMessage},
  };
  // The kind is derived from the name just computed, so a wrong name can fail both checks of a
  // row.
  for (const auto& c : cases) {
    Json body = parse(c.body);
    std::string name = event_name(body, c.group);
    EXPECT_EQ(name, c.name) << c.body;
    EXPECT_EQ(classify_event(name, body), c.kind) << c.body;
  }
}

TEST(InboundEvent, RoutingPrefersHeadersThenBodyThenQuery) {
  // The query string carries q1 throughout, so each later expectation also shows that a stronger
  // source overrides it.
  InboundRequest r{"conversation", "company_id=q1", {}, ""};
  EXPECT_EQ(event_routing(r, parse("{}")).company_id, "q1");
  EXPECT_EQ(event_routing(r, parse(R"({"companyId":"b1"})")).company_id, "b1");
  // Header values are trimmed at the ends, " h1 " giving "h1", but the space inside the phone
  // number stays.
  r.headers = {{"x-arattai-company-id", " h1 "}, {"x-arattai-phone", "+91 98000"}};
  auto routing = event_routing(r, parse(R"({"company_id":"b1","to":"x"})"));
  EXPECT_EQ(routing.company_id, "h1");
  EXPECT_EQ(routing.business_number, "+91 98000");
  // With the headers gone the body decides again; a numeric id is read as the text "123".
  r.headers.clear();
  EXPECT_EQ(event_routing(r, parse(R"({"entity":{"businessnumber_id":123}})")).business_number,
            "123");
  // The top-level "to" is an object and cannot be a number, so the search goes on to the entity's
  // "to".
  EXPECT_EQ(event_routing(r, parse(R"({"to":{"id":1},"entity":{"to":"n2"}})")).business_number,
            "n2");
}

TEST(InboundEvent, ReceiptReferencesAndStatus) {
  auto refs = [](const char* body, const char* name = "chat.message.delivered") {
    return parse_receipt(name, Json::parse(body));
  };
  // References keep the order of the array. The number 7 becomes "7", a bare string is taken as it
  // is, and {"x":1} has no known id key and is skipped.
  EXPECT_EQ(
      refs(R"({"entity":{"messages":[{"ack_key":"a"},{"msg_id":7},{"x":1},"b"]}})").references,
      (std::vector<std::string>{"a", "7", "b"}));
  // An entity without messages does not hide the list at the top level.
  EXPECT_EQ(refs(R"({"messages":[{"mid":"m"}],"entity":{}})").references,
            (std::vector<std::string>{"m"}));
  EXPECT_EQ(refs(R"({"data":{"message_id":"d"}})").references, (std::vector<std::string>{"d"}));
  // An id inside the entity wins over the ack_key of the envelope, which is used only when nothing
  // closer is found, as in the next check.
  EXPECT_EQ(refs(R"({"entity":{"id":"e"},"ack_key":"top"})").references,
            (std::vector<std::string>{"e"}));
  EXPECT_EQ(refs(R"({"ack_key":"top"})").references, (std::vector<std::string>{"top"}));
  EXPECT_TRUE(refs(R"({"messages":"nope"})").references.empty());
  // Without a status in the body the event name supplies it: the default name ends in "delivered"
  // and the next one in "read". In the last check the name says nothing, so the body's SEEN is
  // used and becomes READ.
  EXPECT_EQ(refs("{}").status, "DELIVERED");
  EXPECT_EQ(refs("{}", "campaign.message.read").status, "READ");
  EXPECT_EQ(refs(R"({"status":"SEEN"})", "x").status, "READ");
}

TEST(InboundEvent, CustomerMessageFieldsAndFallbacks) {
  // The sender has no name and the event no text, so this input exercises the fallbacks "Customer"
  // and the empty string along with the nested image link.
  CustomerMessage m = parse_customer_message(parse(R"({
    "entity": {"ack_key": "ack1", "type": "image", "image": {"url": "https://cdn/x.png"},
               "sender": {"id": 991, "phone_number": "91-98765-43210", "avatar": "https://a"}}})"));
  EXPECT_EQ(m.arattai_message_id, "ack1");
  EXPECT_EQ(m.sender_user_id, "991");
  // A number without a leading plus is reduced to its digits and given one: 91-98765-43210 becomes
  // +919876543210.
  EXPECT_EQ(m.phone, "+919876543210");
  EXPECT_EQ(m.name, "Customer");
  EXPECT_EQ(m.avatar_url, "https://a");
  EXPECT_EQ(m.type, "IMAGE");
  EXPECT_EQ(m.media_url, "https://cdn/x.png");
  EXPECT_EQ(m.text, "");

  // The same fields in their flat spelling, under "data" and without a sender object.
  m = parse_customer_message(parse(R"({"event_time": 1766300000000, "data": {
    "from": "u7", "sender_phone": "+91-98765-43210", "sender_name": "Ravi", "content": "hi",
    "sender_avatar": "https://b"}})"));
  // No message id is given, so the event time, written as text, stands in for it.
  EXPECT_EQ(m.arattai_message_id, "1766300000000");
  EXPECT_EQ(m.sender_user_id, "u7");
  // A number that already starts with a plus is kept as it came, dashes included.
  EXPECT_EQ(m.phone, "+91-98765-43210");
  EXPECT_EQ(m.name, "Ravi");
  EXPECT_EQ(m.text, "hi");
  EXPECT_EQ(m.type, "TEXT");

  // No entity/data/message object: the envelope is the event object.
  m = parse_customer_message(parse(R"({"message": "text, not an object", "mid": "m9",
                                       "text": "hello", "user_id": "u1"})"));
  // "message" holds a string here, so it is not taken for the event object, and the fields are
  // read from the envelope.
  EXPECT_EQ(m.arattai_message_id, "m9");
  EXPECT_EQ(m.text, "hello");
  EXPECT_EQ(m.sender_user_id, "u1");
}

// Blank input gives an empty string and not a lone plus, so callers can test for a missing phone
// with empty().
TEST(InboundEvent, PhoneNormalisation) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"91-98765-43210", "+919876543210"},
               {"+91-98765-43210", "+91-98765-43210"},
               {" 919876543210 ", "+919876543210"},
               {"", ""},
               {"  ", ""}};
  for (const auto& c : cases) EXPECT_EQ(normalize_phone(c.in), c.out) << c.in;
}

// A quote can be a full object or a bare id. A bare id gives no sender, and neither does q8, an
// object with nothing but an id under reply_message. The sender's fallback depends on the key:
// "Agent" for replied_to and context, "Original Message" for quoted_message. Missing text becomes
// "[image]" when the message type is known, otherwise "[Message]".
TEST(InboundEvent, QuotedMessageShapes) {
  struct Case {
    const char* body;
    const char* id;
    const char* sender;  // nullptr: no reply record from the event
    const char* text;
  } cases[] = {
      {R"({"entity":{"meta":{"replied_to":{"ack_key":"q1","sender":{"name":"Ann"},"body":"b"}}}})",
       "q1", "Ann", "b"},
      {R"({"entity":{"meta":{"replied_to":{"id":"q2","message_type":"image"}}}})", "q2", "Agent",
       "[image]"},
      {R"({"entity":{},"meta":{"replied_to":{"message_id":"q3"}}})", "q3", "Agent", "[Message]"},
      {R"({"entity":{"meta":{"replied_to":"q4"}}})", "q4", nullptr, nullptr},
      {R"({"entity":{"context":{"mid":"q5","text":"t","from":"x"}}})", "q5", "Agent", "t"},
      {R"({"entity":{"reply_to":{"id":"q6","content":"c","sender":"Bo"}}})", "q6", "Bo", "c"},
      {R"({"entity":{"quoted_message":{"ack_key":"q7","body":"x"}}})", "q7", "Original Message",
       "x"},
      {R"({"entity":{"reply_message":{"id":"q8"}}})", "q8", nullptr, nullptr},
      {R"({"entity":{},"context":"q9"})", "q9", nullptr, nullptr},
      {R"({"entity":{"reply_to_message_id":"q10"}})", "q10", nullptr, nullptr},
      {R"({"entity":{"context":7}})", "7", nullptr, nullptr},
      {R"({"entity":{"meta":{"replied_to":[1]},"context":true}})", "", nullptr, nullptr},
  };
  // The number 7 as a context is accepted as an id, while the array and the boolean in the last
  // row are not, so that event quotes nothing and its id is empty.
  for (const auto& c : cases) {
    QuotedMessage q = parse_customer_message(Json::parse(c.body)).quoted;
    EXPECT_EQ(q.id, c.id) << c.body;
    // Whether a sender is present tells a reply record built from the event from an id that has
    // still to be looked up.
    EXPECT_EQ(q.sender_name.has_value(), c.sender != nullptr) << c.body;
    if (c.sender) {
      EXPECT_EQ(*q.sender_name, c.sender) << c.body;
      EXPECT_EQ(q.text.value_or(""), c.text) << c.body;
    }
  }
}

TEST(InboundEvent, TemplateApproval) {
  // The status is upper-cased, whatever case the event uses.
  auto a = parse_template_approval(parse(R"({"data":{"template_id":"t1","status":"rejected"}})"));
  EXPECT_EQ(a.template_id, "t1");
  EXPECT_EQ(a.status, "REJECTED");
  // An approval event without a status is read as APPROVED, so a refusal has to be stated in the
  // event.
  a = parse_template_approval(parse(R"({"id":99})"));
  EXPECT_EQ(a.template_id, "99");
  EXPECT_EQ(a.status, "APPROVED");
}

TEST(InboundEvent, HandshakesAndVerificationBodies) {
  std::multimap<std::string, std::string> query{{"echo", "e1"}};
  // The last argument tells whether the request is a GET.
  EXPECT_EQ(request_challenge(query, {}, true).value_or(""), "e1");
  EXPECT_FALSE(request_challenge(query, {}, false));  // echo and ping are GET-only
  EXPECT_EQ(request_challenge({}, {{"x-arattai-token", "h"}}, false).value_or(""), "h");
  // An empty challenge does not count as found; the search moves on to "code".
  EXPECT_EQ(request_challenge({{"challenge", ""}, {"code", "c"}}, {}, false).value_or(""), "c");

  EXPECT_EQ(body_challenge(parse(R"({"token":"t"})")).value_or(""), "t");
  EXPECT_EQ(body_challenge(parse(R"({"code":200})")).value_or(""), "200");
  // "hub.challenge" is one key with a dot in it, not a path into a nested object.
  EXPECT_EQ(body_challenge(parse(R"({"hub.challenge":"h1"})")).value_or(""), "h1");
  // A null challenge counts as absent, so an ordinary event carrying one is not answered as a
  // handshake.
  EXPECT_FALSE(body_challenge(parse(R"({"event":"x","challenge":null})")));

  // The type is matched without regard to case, and a url or endpoint counts when it is a string
  // that is not blank.
  for (const char* yes : {R"({"type":"URL_verification"})", R"({"event":"ping"})",
                          R"({"action":"check"})", R"({"test":true})", R"({"verify":true})",
                          R"({"url":"https://x"})", R"({"endpoint":" e "})"}) {
    EXPECT_TRUE(is_verification_body(parse(yes))) << yes;
  }
  // Near misses of the list above: "check" counts as an action but not as an event, "test" must be
  // the boolean true and not the string, and a url that is blank or a number is ignored.
  for (const char* no : {R"({"type":"text"})", R"({"event":"check"})", R"({"test":"true"})",
                         R"({"url":"  "})", R"({"url":5})"}) {
    EXPECT_FALSE(is_verification_body(parse(no))) << no;
  }
}

TEST(InboundEvent, SignatureOverRawBytesInEitherEncoding) {
  // The trailing newline belongs to the signed bytes. Parsing the JSON and writing it out again
  // would drop it and change the MAC.
  std::string body = "{\"event\":\"x\"}\n";
  std::string mac = crypto::hmac_sha256("s2", body);
  std::string hex = crypto::hex_encode(mac);
  std::string upper_hex = hex;
  // toupper is undefined for negative values, which a plain char can hold, hence the cast to
  // unsigned char.
  for (auto& c : upper_hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The body is signed with the second secret, so a check that stopped at the first would fail
  // here.
  std::vector<std::string> secrets{"s1", "s2"};
  // Accepted forms are hex in either case and base64, with or without a sha256 prefix that ends in
  // "=" or ":", and with spaces around the whole.
  for (const std::string& ok : {hex, upper_hex, crypto::base64_encode(mac), "sha256=" + hex,
                                " SHA256:" + crypto::base64_encode(mac) + " "}) {
    EXPECT_TRUE(signature_matches(body, ok, secrets)) << ok;
  }
  // In order: no signature, a prefix with nothing after it, hex one digit short, the MAC of a body
  // with one more space, and a MAC under a secret that is not in the list.
  for (const std::string& bad : {std::string(), std::string("sha256="), hex.substr(1),
                                 crypto::hex_encode(crypto::hmac_sha256("s2", body + " ")),
                                 crypto::hex_encode(crypto::hmac_sha256("s3", body))}) {
    EXPECT_FALSE(signature_matches(body, bad, secrets)) << bad;
  }
  // An empty secret in the list must match nothing, not even the MAC that an empty key really
  // produces.
  EXPECT_FALSE(signature_matches(body, crypto::hex_encode(crypto::hmac_sha256("", body)), {""}));
}

// Every field the reader looks at, given every JSON type: nothing throws, and wrong types read
// as absent.
TEST(InboundEvent, AnyTypeInAnyFieldIsTolerated) {
  const char* fields[] = {"event",      "type",        "status",   "entity",     "data",
                          "message",    "user",        "sender",   "from",       "ack_key",
                          "id",         "text",        "content",  "image",      "meta",
                          "context",    "reply_to",    "messages", "company_id", "to",
                          "event_time", "template_id", "url",      "test"};
  // 1e300 is beyond any 64-bit integer, so it catches a conversion without a range check. The last
  // object puts wrong types one level deeper, under keys that are themselves looked at.
  Json values[] = {nullptr,
                   true,
                   0,
                   -1,
                   1.5,
                   1e300,
                   "",
                   "x",
                   Json::array(),
                   Json::array({1, "a"}),
                   Json::object(),
                   Json{{"id", Json::array()}, {"url", 3}, {"replied_to", 1}}};
  // 24 fields with 12 values each give 288 bodies.
  for (const char* field : fields) {
    for (const Json& value : values) {
      // The value is placed both in the envelope and in the entity, since the readers look in
      // both.
      Json body = {{field, value}, {"entity", {{field, value}}}};
      // The results are ignored; what matters is that every reader returns, so the failure message
      // names the field and the value.
      EXPECT_NO_THROW({
        std::string name = event_name(body, "messages");
        classify_event(name, body);
        parse_receipt(name, body);
        parse_customer_message(body);
        parse_template_approval(body);
        body_challenge(body);
        is_verification_body(body);
        event_routing(InboundRequest{"messages", "", {}, ""}, body);
      }) << field
         << " = " << value.dump();
    }
  }
}

}  // namespace
}  // namespace vornic::messaging
