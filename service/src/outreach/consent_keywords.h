#pragma once
// Built-in consent keywords: a customer whose whole reply is STOP (or a synonym) is opted out of
// marketing, START (or a synonym) opts back in. Runs for every stored inbound customer message.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vornic::http {
struct Context;
}
namespace vornic::store {
class Db;
}

namespace vornic::outreach {

enum class ConsentAction { None, OptOut, OptIn };

struct ConsentKeyword {
  ConsentAction action = ConsentAction::None;
  std::string word;  // the normalised keyword, e.g. "STOP"
};

// Trims, drops a leading run of # @ ! * and a trailing run of . ! *, trims again and
// upper-cases; the whole text must then be one of the words. "STOP NOW" is no keyword.
ConsentKeyword classify_keyword(std::string_view text);

// What the inbound ingestion hands over for one stored customer message.
struct ConsentRequest {
  std::string workspace_id;
  std::string contact_id;
  std::string conversation_id;
  std::string contact_user_id;  // the contact's Arattai user id ("usr_" placeholders included)
  std::string contact_phone;
  std::string company_id;       // of the workspace's credentials row; empty: no reply is sent
  std::string business_number;  // the number the message arrived on, when known
  int64_t inbound_ms = 0;
};

// A confirmation still to be sent once the inbound message is committed.
struct ConsentReply {
  ConsentRequest request;
  ConsentKeyword keyword;
};

// Changes consent and list memberships and stores the compliance note when `text` is a keyword.
// The caller holds a write transaction; the changes run in a savepoint of it, so a failure
// undoes only them (and is logged). Never throws. Answers the confirmation to send when one is
// due (the workspace has a company id, the contact a phone number or a real Arattai user id).
std::optional<ConsentReply> apply_consent_keyword(store::Db& db, const ConsentRequest& request,
                                                  std::string_view text);

// Sends the confirmation through the workspace's Arattai connection and, when Arattai accepts
// it, stores it as an outbound SENT text. Call outside any transaction. Never throws: a failed
// send is logged and leaves consent, memberships and note in place.
void send_consent_confirmation(http::Context& context, const ConsentReply& reply);

// The texts of the note and of the confirmation.
std::string compliance_note(const ConsentKeyword& keyword);
std::string confirmation_text(ConsentAction action);

}  // namespace vornic::outreach
