/*
 * Turns an Arattai webhook request into plain values: handshake challenges, routing ids, a
 * signature verdict, an event kind and a record for that kind. For an event, the name from
 * event_name goes into classify_event, and the kind it returns decides which parse function fits;
 * the parsers do not check the kind themselves. JSON reads mostly go through member, text_of and
 * field_text, which treat a missing key, a wrong type or an empty string as absent, so a chain of
 * fallbacks moves on to its next key. No mutable state is kept between calls, but event_object
 * returns a reference into the envelope, which must outlive it.
 */
#include "messaging/inbound_event.h"

#include <array>
#include <cctype>
#include <cmath>
#include <initializer_list>

#include "core/crypto.h"
#include "core/text.h"
#include "http/request.h"

namespace vornic::messaging {

namespace {

constexpr std::array<std::string_view, 7> kGroups = {
    "conversation",  "messages", "promotional", "authentication",
    "transactional", "miniapps", "debug"};

// Listed in order of precedence and in lower case, because header_of compares names exactly.
constexpr std::array<std::string_view, 6> kHandshakeHeaders = {
    "x-challenge",          "challenge",           "verification-token",
    "x-verification-token", "x-arattai-challenge", "x-arattai-token"};

// A member of an object, or nullptr (also when `object` is no object).
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  // The pointer aims into `object` and lives no longer than it. A key that holds JSON null still
  // gives a pointer, so callers to whom null matters test for it themselves.
  return it == object.end() ? nullptr : &*it;
}

const Json* object_member(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value && value->is_object() ? value : nullptr;
}

// Gives functions that return or bind a `const Json&` something lasting to refer to when there is
// no real object; a temporary would dangle.
const Json& empty_object() {
  static const Json empty = Json::object();
  return empty;
}

// The order of `keys` is the order of precedence. An empty string or an unusable type does not
// stop the search: with keys ack_key and id, {"ack_key": "", "id": 7} gives "7".
std::optional<std::string> first_text(const Json& object,
                                      std::initializer_list<std::string_view> keys) {
  for (auto key : keys) {
    if (auto text = field_text(object, key)) return text;
  }
  return std::nullopt;
}

// The first header of that name wins, even when its value is empty. An absent header and an empty
// one look the same to the caller.
std::string header_of(const HeaderPairs& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (n == name) return v;
  }
  return {};
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// The envelope's `status`, else `entity.status`, lower-cased.
std::string envelope_status(const Json& envelope) {
  // Trimming comes after the choice, so a blank but non-empty `status` gives an empty result and
  // `entity.status` is not consulted.
  if (auto s = field_text(envelope, "status")) return to_lower(trim(*s));
  if (auto s = field_text(envelope, "entity", "status")) return to_lower(trim(*s));
  return {};
}

// Fills `quoted` from the first shape that matches, trying an object `meta.replied_to` before the
// looser forms. Fields that no shape supplies keep their defaults, and an unset `text` later tells
// reply_record that the event has no reply content of its own.
void parse_quoted(const Json& event, const Json& envelope, QuotedMessage& quoted) {
  const Json* replied = nullptr;
  if (const Json* meta = object_member(event, "meta")) replied = member(*meta, "replied_to");
  // Null counts as absent here and sends the search on to the envelope's meta; any other value
  // found in the event ends it.
  if (!replied || replied->is_null()) {
    if (const Json* meta = object_member(envelope, "meta")) replied = member(*meta, "replied_to");
  }

  if (replied && replied->is_object()) {
    quoted.id = first_text(*replied, {"ack_key", "id", "message_id"}).value_or("");
    quoted.sender_name = field_text(*replied, "sender", "name").value_or("Agent");
    if (auto text = first_text(*replied, {"content", "body"})) {
      quoted.text = *text;
    } else {
      // A quoted message without words gets its type as text, so `{"type": "image"}` becomes
      // "[image]". `text` is therefore set on this whole branch.
      quoted.text = "[" + first_text(*replied, {"type", "message_type"}).value_or("Message") + "]";
    }
    return;
  }

  // Other shapes: the first present of a text `meta.replied_to`, then the event object's
  // `context`, `reply_to`, `quoted_message`, `reply_message`, then the envelope's `context`.
  const Json* candidate = nullptr;
  // An object qualifies even when it has no useful field, while a plain value must have a text
  // form. Null, booleans, arrays and empty strings are passed over.
  auto present = [](const Json* value) {
    return value && (value->is_object() || text_of(*value).has_value());
  };
  // An object `replied_to` has already returned above, so only a plain id can qualify here.
  if (replied && text_of(*replied)) candidate = replied;
  for (auto key : {"context", "reply_to", "quoted_message", "reply_message"}) {
    if (candidate) break;
    if (const Json* value = member(event, key); present(value)) candidate = value;
  }
  if (!candidate) {
    if (const Json* value = member(envelope, "context"); present(value)) candidate = value;
  }
  if (candidate) {
    if (candidate->is_object()) {
      quoted.id = first_text(*candidate, {"message_id", "id", "mid", "ack_key"}).value_or("");
      if (auto text = first_text(*candidate, {"text", "body", "content"})) {
        // The sender's name is looked for only beside a text, since reply_record uses the name
        // only when there is a text to show with it.
        quoted.text = *text;
        if (auto name = field_text(*candidate, "sender_name")) {
          quoted.sender_name = *name;
        } else if (auto inner = field_text(*candidate, "sender", "name")) {
          quoted.sender_name = *inner;
        } else if (auto sender = field_text(*candidate, "sender")) {
          // `sender` may be an object with a name or a plain text; the branch before this one
          // takes the object, this one the text.
          quoted.sender_name = *sender;
        } else if (member(*candidate, "from")) {
          quoted.sender_name = "Agent";
        } else {
          quoted.sender_name = "Original Message";
        }
      }
    } else {
      // A candidate that is not an object got here only because text_of gave a value for it, so
      // the optional can be dereferenced.
      quoted.id = *text_of(*candidate);
    }
  }
  if (quoted.id.empty()) quoted.id = field_text(event, "reply_to_message_id").value_or("");
}

}  // namespace

std::string InboundRequest::header(std::string_view name) const {
  return header_of(headers, name);
}

// Parses the whole query string on each call. An absent parameter and an empty one both give an
// empty string.
std::string InboundRequest::query_param(std::string_view name) const {
  auto query = http::parse_query(query_string);
  auto it = query.find(std::string(name));
  return it == query.end() ? std::string() : it->second;
}

bool is_event_group(std::string_view group) {
  for (auto g : kGroups) {
    if (g == group) return true;
  }
  return false;
}

// Expects a lower-cased name. The list includes each header that event_routing and
// signature_header read, so a replayed event is routed and verified as the live one was; a header
// added to either of them has to be added here, too.
bool is_replay_header(std::string_view name) {
  return name == "x-arattai-company-id" || name == "x-arattai-businessnumber-id" ||
         name == "x-arattai-business-number-id" || name == "x-arattai-phone" ||
         name == "x-arattai-signature" || name == "x-hub-signature-256" || name == "signature" ||
         name == "content-type" || name == "accept";
}

std::optional<std::string> request_challenge(const std::multimap<std::string, std::string>& query,
                                             const HeaderPairs& headers, bool get) {
  static constexpr std::array<std::string_view, 11> params = {"challenge",
                                                              "hub.challenge",
                                                              "token",
                                                              "verify_token",
                                                              "verification_token",
                                                              "verificationToken",
                                                              "validationToken",
                                                              "crc_token",
                                                              "code",
                                                              "echo",
                                                              "ping"};
  // The last two entries, "echo" and "ping", count only for a GET: 11 names are tried then, and 11
  // - 2 = 9 for a POST. A new parameter valid for both must stand before "echo".
  size_t count = get ? params.size() : params.size() - 2;
  for (size_t i = 0; i < count; ++i) {
    // An empty parameter does not end the search; the next name is tried, and the headers after
    // the last one.
    auto it = query.find(std::string(params[i]));
    if (it != query.end() && !it->second.empty()) return it->second;
  }
  for (auto name : kHandshakeHeaders) {
    std::string value = header_of(headers, name);
    if (!value.empty()) return value;
  }
  return std::nullopt;
}

// Takes the first usable key in list order and returns its value as text. A body that is no object
// has no members, so it gives nothing.
std::optional<std::string> body_challenge(const Json& body) {
  static constexpr std::array<std::string_view, 9> keys = {
      "challenge",          "hub.challenge",     "verify_token",
      "verification_token", "verificationToken", "token",
      "crc_token",          "validationToken",   "code"};
  for (auto key : keys) {
    const Json* value = member(body, key);
    // Two spellings are accepted: the literal key "hub.challenge" and the nested form {"hub":
    // {"challenge": "x"}}. The literal key wins when both are there.
    if (!value && key == "hub.challenge") {
      if (const Json* hub = object_member(body, "hub")) value = member(*hub, "challenge");
    }
    if (!value || value->is_null()) continue;
    if (value->is_string()) {
      if (value->get_ref<const std::string&>().empty()) continue;
      return value->get<std::string>();
    }
    // Only `false` is dropped; `true`, a number such as 0, an array or an object is returned as
    // JSON text.
    if (value->is_boolean() && !value->get<bool>()) continue;
    return dump_json(*value);
  }
  return std::nullopt;
}

bool is_verification_body(const Json& body) {
  // An absent field becomes an empty string, which equals none of the listed words. Case is
  // ignored but blanks are not trimmed, so " ping" does not match.
  auto lower = [&](std::string_view key) { return to_lower(field_text(body, key).value_or("")); };
  std::string type = lower("type");
  for (auto t : {"verification", "url_verification", "ping", "test", "subscribe", "check"}) {
    if (type == t) return true;
  }
  std::string event = lower("event");
  // The word lists differ by field: "check" counts as a `type` or an `action`, but not as an
  // `event`.
  for (auto e : {"verification", "url_verification", "ping", "test", "subscribe"}) {
    if (event == e) return true;
  }
  std::string action = lower("action");
  for (auto a : {"verify", "test", "check"}) {
    if (action == a) return true;
  }
  if (json_bool(body, "test").value_or(false) || json_bool(body, "verify").value_or(false)) {
    return true;
  }
  return !json_trimmed(body, "url").empty() || !json_trimmed(body, "endpoint").empty();
}

// Each id comes from the first source that has one. The company id is sought in the header, the
// body and then the query; the business number only in the headers and the body.
EventRouting event_routing(const InboundRequest& request, const Json& envelope) {
  EventRouting routing;
  // Trimmed before the emptiness test, so a header of blanks falls through to the body.
  routing.company_id = std::string(trim(request.header("x-arattai-company-id")));
  if (routing.company_id.empty()) {
    routing.company_id =
        std::string(trim(first_text(envelope, {"company_id", "companyId"}).value_or("")));
  }
  if (routing.company_id.empty()) {
    routing.company_id = std::string(trim(request.query_param("company_id")));
  }

  for (auto name :
       {"x-arattai-businessnumber-id", "x-arattai-business-number-id", "x-arattai-phone"}) {
    if (!routing.business_number.empty()) break;
    routing.business_number = std::string(trim(request.header(name)));
  }
  if (routing.business_number.empty()) {
    std::optional<std::string> number =
        first_text(envelope, {"businessnumber_id", "business_number", "recipient", "to"});
    // The nested `entity` fields are tried only when none of the top-level keys gave a text.
    if (!number) number = field_text(envelope, "entity", "to");
    if (!number) number = field_text(envelope, "entity", "businessnumber_id");
    routing.business_number = std::string(trim(number.value_or("")));
  }
  return routing;
}

// Returns the value untouched; signature_matches does the trimming and removes the prefix.
std::string signature_header(const InboundRequest& request) {
  for (auto name : {"x-arattai-signature", "x-hub-signature-256", "signature"}) {
    std::string value = request.header(name);
    if (!value.empty()) return value;
  }
  return {};
}

bool signature_matches(std::string_view raw_body, std::string_view signature,
                       const std::vector<std::string>& secrets) {
  std::string_view given = trim(signature);
  if (starts_with_icase(given, "sha256=") || starts_with_icase(given, "sha256:")) {
    // Both accepted prefixes are 7 characters long. The second trim allows for a blank after them,
    // as in "sha256= ab12".
    given = trim(given.substr(7));
  }
  if (given.empty()) return false;
  // Only the hex comparison uses the lower-cased copy. Base64 is case-sensitive and must be
  // compared as it was sent.
  std::string given_lower = to_lower(given);
  bool matched = false;
  for (const auto& secret : secrets) {
    if (secret.empty()) continue;
    std::string mac = crypto::hmac_sha256(secret, raw_body);
    bool as_base64 = crypto::constant_time_equal(given, crypto::base64_encode(mac));
    bool as_hex = crypto::constant_time_equal(given_lower, crypto::hex_encode(mac));
    // The loop goes on after a match, and both comparisons are evaluated before the `||`, so that
    // the time taken does not show which secret or encoding matched.
    matched = matched || as_base64 || as_hex;
  }
  return matched;
}

std::string event_name(const Json& envelope, std::string_view group) {
  // `status` stands last, so it serves as the name only when no other key does: {"status":
  // "delivered"} alone is named "delivered".
  std::optional<std::string> name = first_text(
      envelope,
      {"event", "type", "event_type", "eventType", "action", "notification_type", "status"});
  if (!name) name = field_text(envelope, "entity", "status");
  // An id without a name or status means a delivery receipt in the "messages" group. Left empty,
  // the name would make classify_event take the event for a customer message, as it does in the
  // other groups.
  if (!name && group == "messages" &&
      (field_text(envelope, "ack_key") || field_text(envelope, "message_id"))) {
    name = "chat.message.delivered";
  }
  return to_lower(trim(name.value_or("")));
}

EventKind classify_event(std::string_view name, const Json& envelope) {
  std::string status = envelope_status(envelope);
  // Receipts are tested first, and a status alone is enough: "message.received" with status "read"
  // is a receipt, not a new message.
  if (contains(name, "deliver") || contains(name, "read") || contains(name, "seen") ||
      contains(name, "ack") || name == "chat.message.sent" || name == "message.sent" ||
      name == "sent" || status == "delivered" || status == "read" || status == "seen") {
    return EventKind::Receipt;
  }
  if (name == "chat.message.received" || name == "message.received" || name == "message" ||
      name.empty()) {
    return EventKind::CustomerMessage;
  }
  if (name == "messagetemplate.approval.updated" || name == "template.updated") {
    return EventKind::TemplateApproval;
  }
  return EventKind::Other;
}

// Only objects qualify, so a plain text `message` is skipped and the envelope itself is used. The
// result is a reference into `envelope` or to the static empty object.
const Json& event_object(const Json& envelope) {
  for (auto key : {"entity", "data", "message"}) {
    if (const Json* value = object_member(envelope, key)) return *value;
  }
  return envelope.is_object() ? envelope : empty_object();
}

Receipt parse_receipt(std::string_view name, const Json& envelope) {
  Receipt receipt;
  std::string status = envelope_status(envelope);
  // READ needs a sign of reading in the name or the status; every other receipt, "message.sent"
  // included, is reported as DELIVERED.
  receipt.status =
      contains(name, "read") || contains(name, "seen") || status == "read" || status == "seen"
          ? "READ"
          : "DELIVERED";

  const Json& event = event_object(envelope);
  const Json* list = member(event, "messages");
  if (!list || !list->is_array()) list = member(envelope, "messages");
  if (list && list->is_array()) {
    for (const auto& element : *list) {
      // An element may be an object with an id or the bare id itself. Elements without a usable id
      // are left out; duplicates are kept.
      std::optional<std::string> ref =
          element.is_object()
              ? first_text(element, {"ack_key", "message_id", "id", "mid", "msg_id"})
              : text_of(element);
      if (ref) receipt.references.push_back(*ref);
    }
    // A list settles the matter even when it is empty: the single-id fields below are read only
    // when there is no array.
    return receipt;
  }
  std::optional<std::string> ref = first_text(event, {"ack_key", "message_id", "id", "mid"});
  // event_object prefers `entity`, so an id under `data` would be missed when both objects are
  // present.
  if (!ref) ref = field_text(envelope, "data", "ack_key");
  if (!ref) ref = field_text(envelope, "data", "message_id");
  if (!ref) ref = first_text(envelope, {"ack_key", "message_id", "id"});
  if (ref) receipt.references.push_back(*ref);
  return receipt;
}

CustomerMessage parse_customer_message(const Json& envelope) {
  CustomerMessage m;
  const Json& event = event_object(envelope);
  const Json* sender = object_member(event, "user");
  if (!sender) sender = object_member(event, "sender");
  // With no sender object, the lookups below run against the empty object and fall through to the
  // flat fields without null checks.
  const Json& who = sender ? *sender : empty_object();

  m.sender_user_id =
      first_text(who, {"id"})
          .value_or(first_text(event, {"from", "sender_id", "user_id"}).value_or(""));
  std::optional<std::string> phone = field_text(who, "phone_number");
  if (!phone) phone = first_text(event, {"phone_number", "sender_phone"});
  m.phone = normalize_phone(phone.value_or(""));
  std::optional<std::string> name = field_text(who, "name");
  if (!name) name = first_text(event, {"sender_name", "name"});
  m.name = name ? std::string(trim(*name)) : "Customer";
  // A name of blanks is present yet trims to nothing. "Customer" also tells upsert_contact that
  // the event gave no name.
  if (m.name.empty()) m.name = "Customer";
  std::optional<std::string> avatar =
      first_text(who, {"avatar_url", "avatar", "photo_url", "profile_picture", "profile_photo"});
  if (!avatar) avatar = first_text(event, {"avatar_url", "sender_avatar"});
  m.avatar_url = avatar.value_or("");

  std::optional<std::string> id = first_text(event, {"ack_key", "id", "message_id", "mid"});
  // The event time stands in for a missing id, which gives the duplicate check in
  // apply_customer_message a key to compare when the same event comes again.
  if (!id) id = field_text(envelope, "event_time");
  m.arattai_message_id = std::string(trim(id.value_or("")));

  std::optional<std::string> text = field_text(event, "content");
  // `text` may be an object with a `body` or a plain string; the two lookups each accept one form,
  // so their order does not matter.
  if (!text) text = field_text(event, "text", "body");
  if (!text) text = field_text(event, "text");
  m.text = text.value_or("");
  m.type = to_upper(trim(field_text(event, "type").value_or("TEXT")));
  if (m.type.empty()) m.type = "TEXT";

  std::optional<std::string> media;
  for (auto kind : {"image", "audio", "document", "video"}) {
    if (!media) media = field_text(event, kind, "url");
  }
  if (!media) media = field_text(event, "media_url");
  m.media_url = media.value_or("");

  parse_quoted(event, envelope, m.quoted);
  return m;
}

TemplateApproval parse_template_approval(const Json& envelope) {
  const Json* data = object_member(envelope, "data");
  // A `data` object replaces the envelope as a whole: once it exists, ids and statuses beside it
  // are not read.
  const Json& source = data ? *data : (envelope.is_object() ? envelope : empty_object());
  TemplateApproval approval;
  approval.template_id = std::string(trim(first_text(source, {"template_id", "id"}).value_or("")));
  approval.status = to_upper(trim(field_text(source, "status").value_or("APPROVED")));
  if (approval.status.empty()) approval.status = "APPROVED";
  return approval;
}

// Stored phones are compared as exact text, so each phone has to pass through here before a
// lookup. "91-555-01" becomes "+9155501", while "+91-555-01" keeps its hyphens.
std::string normalize_phone(std::string_view phone) {
  std::string_view p = trim(phone);
  if (p.empty()) return {};
  if (p.front() == '+') return std::string(p);
  std::string out = "+";
  for (char c : p) {
    if (c != '-') out.push_back(c);
  }
  return out;
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    // std::isdigit is undefined for negative values, which a plain char can hold for non-ASCII
    // bytes; hence the cast.
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

std::optional<std::string> text_of(const Json& value) {
  if (value.is_string()) {
    const auto& s = value.get_ref<const std::string&>();
    if (s.empty()) return std::nullopt;
    return s;
  }
  // Unsigned values must be tested first: is_number_integer is true for them as well, and reading
  // one above the int64_t maximum as signed would change it.
  if (value.is_number_unsigned()) return std::to_string(value.get<uint64_t>());
  if (value.is_number_integer()) return std::to_string(value.get<int64_t>());
  if (value.is_number_float()) {
    // The bound lies just under 2^53 (9007199254740992), so whole numbers below it are exact in a
    // double and fit int64_t. 1.7e12 gives "1700000000000"; 1.5 and 1e16 give nothing.
    double d = value.get<double>();
    // Whole numbers only (an epoch-millisecond `event_time` written as 1.7e12, say).
    if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 9.0e15) {
      return std::to_string(static_cast<int64_t>(d));
    }
  }
  return std::nullopt;
}

std::optional<std::string> field_text(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value ? text_of(*value) : std::nullopt;
}

// The outer value must be an object, so {"text": "hi"} gives nothing for "text" and "body".
std::optional<std::string> field_text(const Json& object, std::string_view key,
                                      std::string_view inner) {
  const Json* outer = object_member(object, key);
  return outer ? field_text(*outer, inner) : std::nullopt;
}

}  // namespace vornic::messaging
