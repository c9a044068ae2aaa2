/*
 * Recognises one-word replies that withdraw or renew marketing consent, and acts on them in two
 * steps. apply_consent_keyword changes the contact and its list memberships and adds a note to the
 * conversation, all in the database and without sending anything. It returns a reply only when a
 * confirmation can be addressed, and send_consent_confirmation takes that reply, sends the text
 * through Arattai and stores it as a message. Errors caught in either step are logged and not
 * passed on.
 */
#include "outreach/consent_keywords.h"

#include <array>
#include <cctype>

#include "arattai/client.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "http/context.h"
#include "store/db.h"

namespace vornic::outreach {

namespace {

constexpr std::array<std::string_view, 8> kOptOutWords = {
    "STOP", "UNSUBSCRIBE", "CANCEL", "QUIT", "END", "OPTOUT", "OPT-OUT", "STOPALL"};
constexpr std::array<std::string_view, 5> kOptInWords = {"START", "UNSTOP", "SUBSCRIBE", "RESUME",
                                                         "UNCANCEL"};

constexpr std::string_view kOptOutContact =
    "UPDATE contacts SET marketing_consent = 'OPTED_OUT', opted_out_at = ?3, updated_at = ?3 "
    "WHERE id = ?1 AND workspace_id = ?2";
constexpr std::string_view kOptInContact =
    "UPDATE contacts SET marketing_consent = 'OPTED_IN', opted_in_at = ?3, updated_at = ?3 "
    "WHERE id = ?1 AND workspace_id = ?2";
// Memberships already unsubscribed keep their own date and reason.
constexpr std::string_view kUnsubscribeMemberships =
    "UPDATE audience_list_members SET status = 'UNSUBSCRIBED', unsubscribed_at = ?3, "
    "unsubscribe_reason = ?4 WHERE workspace_id = ?1 AND contact_id = ?2 AND status = 'SUBSCRIBED'";
constexpr std::string_view kResubscribeMemberships =
    "UPDATE audience_list_members SET status = 'SUBSCRIBED', unsubscribed_at = NULL, "
    "unsubscribe_reason = NULL WHERE workspace_id = ?1 AND contact_id = ?2";
// The condition after the conflict columns has to match a partial unique index on them; it leaves
// rows without an Arattai id out of the duplicate check.
constexpr std::string_view kInsertConfirmation =
    "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, "
    "arattai_message_id, status, created_at) VALUES (?1, ?2, ?3, 'OUTBOUND', 'TEXT', ?4, ?5, "
    "'SENT', ?6) ON CONFLICT (workspace_id, arattai_message_id) "
    "WHERE arattai_message_id IS NOT NULL AND arattai_message_id <> '' DO NOTHING";
constexpr std::string_view kInsertNote =
    "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, status, "
    "created_at) VALUES (?1, ?2, ?3, 'OUTBOUND', 'NOTE', ?4, 'DELIVERED', ?5)";

bool is_blank(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

}  // namespace

ConsentKeyword classify_keyword(std::string_view text) {
  std::string_view t = trim(text);
  // Marks around the word are removed before it is compared: "#stop!" becomes "stop". The second
  // trim drops blanks the marks had covered, as in "* stop *".
  while (!t.empty() &&
         (t.front() == '#' || t.front() == '@' || t.front() == '!' || t.front() == '*')) {
    t.remove_prefix(1);
  }
  while (!t.empty() && (t.back() == '.' || t.back() == '!' || t.back() == '*')) t.remove_suffix(1);
  t = trim(t);
  if (t.empty() || t.size() > 16) return {};
  // A blank inside means more than one word, so "please stop" is not a keyword and changes no
  // consent.
  for (char c : t) {
    if (is_blank(c)) return {};
  }
  std::string word = to_upper(t);
  for (auto w : kOptOutWords) {
    if (word == w) return {ConsentAction::OptOut, word};
  }
  for (auto w : kOptInWords) {
    if (word == w) return {ConsentAction::OptIn, word};
  }
  return {};
}

std::string compliance_note(const ConsentKeyword& keyword) {
  if (keyword.action == ConsentAction::OptOut) {
    return "[Automated Compliance] Customer replied \"" + keyword.word +
           "\". Automatically unsubscribed from marketing audience lists and globally excluded "
           "from future promotional broadcasts.";
  }
  return "[Automated Compliance] Customer replied \"" + keyword.word +
         "\". Marketing consent re-enabled.";
}

std::string confirmation_text(ConsentAction action) {
  if (action == ConsentAction::OptOut) {
    return "You have successfully unsubscribed from promotional messages. Reply START at any time "
           "to opt back in.";
  }
  return "You have been resubscribed to updates. Reply STOP at any time to unsubscribe.";
}

std::optional<ConsentReply> apply_consent_keyword(store::Db& db, const ConsentRequest& request,
                                                  std::string_view text) {
  ConsentKeyword keyword = classify_keyword(text);
  if (keyword.action == ConsentAction::None) return std::nullopt;
  int64_t t = request.inbound_ms / 1000;
  bool opt_out = keyword.action == ConsentAction::OptOut;
  try {
    // A savepoint works both inside a transaction the caller has open and outside one, and groups
    // the three writes so that consent, memberships and note are stored together or not at all.
    db.exec("SAVEPOINT consent_keyword");
    try {
      db.execute(opt_out ? kOptOutContact : kOptInContact, request.contact_id, request.workspace_id,
                 t);
      if (opt_out) {
        // The reason records the word the customer used, for example REPLY_STOP.
        db.execute(kUnsubscribeMemberships, request.workspace_id, request.contact_id, t,
                   "REPLY_" + keyword.word);
      } else {
        db.execute(kResubscribeMemberships, request.workspace_id, request.contact_id);
      }
      // The note is dated 50 ms after the customer's message and the confirmation 100 ms after it,
      // which keeps their times from falling before it. The column holds whole seconds: an inbound
      // time of 1700000000970 gives 1700000001 for both.
      int64_t note_ms = request.inbound_ms + 50;
      db.execute(kInsertNote, ids::timed("msg_note_", note_ms, 5), request.workspace_id,
                 request.conversation_id, compliance_note(keyword), note_ms / 1000);
      db.exec("RELEASE consent_keyword");
    } catch (...) {
      // Rolling back to a savepoint undoes its writes but leaves it open, so it must also be
      // released.
      db.exec("ROLLBACK TO consent_keyword");
      db.exec("RELEASE consent_keyword");
      throw;
    }
  } catch (const std::exception& e) {
    log::error("[Consent Keyword Error]: " + keyword.word + " for contact " + request.contact_id +
               ": " + e.what());
    // No confirmation may go out for a change that was not stored.
    return std::nullopt;
  }
  // A "usr_" placeholder is no Arattai user id: such a contact is reached by phone or not at all.
  bool has_user_id =
      !request.contact_user_id.empty() && !arattai::is_placeholder_user_id(request.contact_user_id);
  bool reachable = !request.contact_phone.empty() || has_user_id;
  // Returning nothing here does not mean nothing happened: the consent change is already written,
  // only no confirmation can be sent.
  if (request.company_id.empty() || !reachable) return std::nullopt;
  return ConsentReply{request, keyword};
}

void send_consent_confirmation(http::Context& context, const ConsentReply& reply) {
  const ConsentRequest& r = reply.request;
  try {
    std::optional<std::string> token = arattai::get_valid_access_token(context, r.workspace_id);
    if (!token || token->empty()) {
      log::warn("[Consent Keyword Reply]: workspace " + r.workspace_id +
                " has no Arattai token; confirmation not sent");
      return;
    }
    arattai::ArattaiClient client(context.http, r.company_id, *token,
                                  arattai::api_base_url(context.settings));
    if (!r.business_number.empty()) client.set_business_number_id(r.business_number);
    bool real_id =
        !r.contact_user_id.empty() && !arattai::is_placeholder_user_id(r.contact_user_id);
    arattai::Recipient to;
    // A real user id is the main address and the phone the substitute; the phone number field is
    // filled in either way.
    to.to = real_id ? r.contact_user_id : r.contact_phone;
    if (real_id) to.user_id = r.contact_user_id;
    to.phone_number = r.contact_phone;
    std::string text = confirmation_text(reply.keyword.action);
    arattai::ArattaiResult result = client.send_text_message(to, text);
    if (!result.success) {
      log::error("[Consent Keyword Reply]: Arattai refused the confirmation for contact " +
                 r.contact_id + ": " + (result.error ? result.error->message : "unknown error"));
      // A refused message gets no row in the conversation.
      return;
    }
    int64_t sent_ms = r.inbound_ms + 100;
    // The row is written only after the send succeeded, since it needs the message id from the
    // answer. If the insert fails, the text has already been sent and the failure is only logged.
    context.db.execute(kInsertConfirmation, ids::uuid(), r.workspace_id, r.conversation_id, text,
                       result.messageId, sent_ms / 1000);
  } catch (const std::exception& e) {
    log::error(std::string("[Consent Keyword Reply]: ") + e.what());
  }
}

}  // namespace vornic::outreach
