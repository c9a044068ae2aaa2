// libFuzzer target: the inbound Arattai event reader over any bytes. The input is
// "<query string>\n<body>"; the body is read as the webhook route reads it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "http/request.h"
#include "messaging/inbound_event.h"

using namespace vornic;
using namespace vornic::messaging;

// Splits the input at its first newline and sends the parts through the challenge, signature and
// event readers. The first part serves as query, signature and company header at once, so one
// input reaches several readers. Memory errors show up as crashes, and the abort calls turn a
// broken promise about the results into a crash too. A body that is not JSON ends the run after
// the checks that work on raw text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Without a newline the whole input is the body and the query is empty.
  size_t newline = input.find('\n');
  std::string_view query = newline == std::string_view::npos ? "" : input.substr(0, newline);
  std::string_view body = newline == std::string_view::npos ? input : input.substr(newline + 1);

  InboundRequest request{"messages", std::string(query), {}, std::string(body)};
  request.headers = {{"x-arattai-signature", std::string(query)},
                     {"x-arattai-company-id", std::string(query.substr(0, 8))}};
  auto parsed_query = http::parse_query(query);
  (void)request_challenge(parsed_query, request.headers, true);
  (void)request_challenge(parsed_query, request.headers, false);
  (void)signature_matches(body, query, {"secret", ""});

  // The last argument turns exceptions off, so broken text gives a discarded value to test for.
  Json envelope = Json::parse(body.begin(), body.end(), nullptr, false);
  if (envelope.is_discarded()) return 0;
  (void)body_challenge(envelope);
  (void)is_verification_body(envelope);
  EventRouting routing = event_routing(request, envelope);
  // The receipt reader runs for both groups whatever kind of event was found, so it must cope with
  // events that are no receipts.
  for (const char* group : {"messages", "conversation"}) {
    std::string name = event_name(envelope, group);
    EventKind kind = classify_event(name, envelope);
    Receipt receipt = parse_receipt(name, envelope);
    // Even an unrelated event must yield one of these two statuses.
    if (receipt.status != "READ" && receipt.status != "DELIVERED") std::abort();
    // Each reference has to come from the input, so there cannot be more of them than input bytes.
    if (kind == EventKind::Receipt && receipt.references.size() > size) std::abort();
  }
  CustomerMessage m = parse_customer_message(envelope);
  // Type and name need a fall-back value when the event lacks them; a phone number may be empty,
  // but otherwise starts with a plus sign.
  if (m.type.empty() || m.name.empty()) std::abort();
  if (!m.phone.empty() && m.phone.front() != '+') std::abort();
  TemplateApproval approval = parse_template_approval(envelope);
  if (approval.status.empty()) std::abort();
  (void)routing;
  return 0;
}
