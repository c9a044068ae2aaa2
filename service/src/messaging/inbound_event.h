#pragma once
// The inbound Arattai event format: what the webhook receiver reads from a request's query,
// headers and JSON body. Plain functions over plain records, free of the store and of HTTP, so
// that they can be tested (and fuzzed) on their own. Every reader tolerates any JSON shape: a
// field of an unexpected type counts as absent.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"

namespace vornic::messaging {

using HeaderPairs = std::vector<std::pair<std::string, std::string>>;  // names lower-cased

// One POST as the pipeline needs it, whether it arrives live or is replayed from the buffer.
struct InboundRequest {
  std::string group;  // lower-cased event group
  std::string query_string;
  HeaderPairs headers;
  std::string body;  // the raw bytes, exactly as received (the signature covers them)

  std::string header(std::string_view name) const;
  std::string query_param(std::string_view name) const;
};

// "conversation", "messages", "promotional", "authentication", "transactional", "miniapps",
// "debug"; `group` already lower-cased.
bool is_event_group(std::string_view group);

// The headers a buffered event keeps: those that route it, sign it or describe its body.
bool is_replay_header(std::string_view lower_name);

// Handshake challenge of a GET (with `get` true: also `echo` and `ping`) or of a POST, from the
// query parameters and then the handshake headers. Nothing when none is present.
std::optional<std::string> request_challenge(const std::multimap<std::string, std::string>& query,
                                             const HeaderPairs& headers, bool get);
// Handshake challenge carried in a POST body, as text.
std::optional<std::string> body_challenge(const Json& body);
// A body that only checks the endpoint (`type` "ping", `test` true, a non-empty `url`, ...).
bool is_verification_body(const Json& body);

// Where an event belongs: the Arattai company id and the receiving business number (id or
// phone), from the headers, the body and the query in the documented order. Empty when absent.
struct EventRouting {
  std::string company_id;
  std::string business_number;
};
EventRouting event_routing(const InboundRequest& request, const Json& envelope);

// The signature header's value ("x-arattai-signature", "x-hub-signature-256", "signature").
std::string signature_header(const InboundRequest& request);
// True when `signature` (optionally "sha256=" or "sha256:" in front) is the HMAC-SHA256 of the
// raw body under one of the secrets, written as base64 or as hex in either letter case. Empty
// secrets never match. Comparisons take the same time wherever the texts differ.
bool signature_matches(std::string_view raw_body, std::string_view signature,
                       const std::vector<std::string>& secrets);

enum class EventKind { Receipt, CustomerMessage, TemplateApproval, Other };

// The lower-cased, trimmed event name; may be empty.
std::string event_name(const Json& envelope, std::string_view group);
EventKind classify_event(std::string_view name, const Json& envelope);

// `entity`, `data` or `message` (the first that is an object), else the envelope itself.
const Json& event_object(const Json& envelope);

struct Receipt {
  std::vector<std::string> references;  // Arattai message ids (or stored ids) named
  std::string status;                   // "READ" or "DELIVERED"
};
Receipt parse_receipt(std::string_view name, const Json& envelope);

// The message a customer quoted, as far as the event describes it.
struct QuotedMessage {
  std::string id;  // the quoted message's Arattai id; empty when unknown
  // The reply record the event itself gives (senderName, text), when it gives one.
  std::optional<std::string> sender_name;
  std::optional<std::string> text;
};

struct CustomerMessage {
  std::string sender_user_id;  // empty when the event names none
  std::string phone;           // normalised; empty when none
  std::string name;            // "Customer" when none
  std::string avatar_url;
  std::string arattai_message_id;  // empty when none
  std::string text;
  std::string type;  // upper-cased, "TEXT" by default
  std::string media_url;
  QuotedMessage quoted;
};
CustomerMessage parse_customer_message(const Json& envelope);

struct TemplateApproval {
  std::string template_id;  // empty when none
  std::string status;       // upper-cased, "APPROVED" by default
};
TemplateApproval parse_template_approval(const Json& envelope);

// A phone beginning with "+" stays as it is; any other gets a "+" in front and loses its
// hyphens. Blank stays empty.
std::string normalize_phone(std::string_view phone);
// The digits of a text, in order.
std::string digits_of(std::string_view text);

// A field's value as text: a non-empty string, or an integer. Nothing for other types.
std::optional<std::string> text_of(const Json& value);
// `object[key]` (or nested `object[k1][k2]...`) as text.
std::optional<std::string> field_text(const Json& object, std::string_view key);
std::optional<std::string> field_text(const Json& object, std::string_view key,
                                      std::string_view inner);

}  // namespace vornic::messaging
