#pragma once
// Sending from the inbox: whatever an agent composed in a conversation (text, media, location,
// quick replies, a mini-app card, an approved template) goes out through Arattai inside the
// customer service window (templates also outside it), or is kept as an internal note.
#include <string>
#include <string_view>

#include "auth/session.h"
#include "core/json.h"
#include "http/context.h"

namespace vornic::messaging {

struct SendOutcome {
  int status = 200;
  Json body;
};

// The whole send: conversation and contact of the session's workspace, note or Arattai send,
// window rule, sending number, reply context, the stored message (SENT or FAILED), the
// conversation's snippet, time and assignee, and "message.sent" after a successful send.
// Refusals are thrown as typed errors; an Arattai failure is the 502 outcome.
SendOutcome send_message(http::Context& ctx, const auth::SessionContext& session, const Json& body);

// --- Rules of the send, exposed for tests ------------------------------------------------------

// Every {{n}} of the template body replaced by the text of the n-th value (1-based; missing or
// null values give the empty text, numbers and booleans their JSON text).
std::string fill_template_body(std::string_view body, const Json& values);
// The quick-reply question as plain text: the prompt, a blank line, "1. First", "2. Second"...
std::string quick_reply_text(std::string_view prompt, const Json& options);
// The address Arattai fetches: `media_url` itself when it is absolute, else the public origin
// joined to it with exactly one "/".
std::string absolute_media_url(std::string_view public_origin, std::string_view media_url);
// `url` with the query parameters set (replacing earlier values of the same names) when it parses
// as an absolute http(s) address; otherwise unchanged. Empty values are left out.
std::string with_query_parameters(std::string_view url,
                                  const std::vector<std::pair<std::string, std::string>>& params);
// The business number id from a business-numbers answer: the entry whose phone digits equal the
// stored phone's digits, or where one ends with the other; else the first entry. Empty when the
// answer holds no entry with an id.
std::string choose_business_number(const Json& answer, std::string_view stored_phone);

}  // namespace vornic::messaging
