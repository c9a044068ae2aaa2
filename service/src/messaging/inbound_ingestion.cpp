/*
 * Applies one webhook event to the store and later passes its consequences on. apply_event names
 * and classifies the event and hands it to the branch for receipts, customer messages or template
 * approvals; each returns an EventOutcome with the response body and any tenant events. Nothing is
 * sent from those branches, because they work inside the caller's transaction; complete_event
 * sends the consent reply and dispatches the events and belongs after the commit. A customer
 * message is written in the order contact, conversation, message, as each row needs the id of the
 * one before, and a savepoint lets a duplicate found late undo all three.
 */
#include "messaging/inbound_ingestion.h"

#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "integrations/tenant_events.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// --- queries

constexpr std::string_view kContactColumns =
    "id, workspace_id, arattai_user_id, phone_number, name, avatar_url, source, tags, "
    "custom_attributes, marketing_consent, created_at, updated_at";

// The column list is shared with the other contact statements because contact_row reads by
// position, 0 to 11. A change to the list has to be made in contact_row, too.
const std::string kContactByUserId = std::string("SELECT ") + std::string(kContactColumns) +
                                     " FROM contacts WHERE workspace_id = ?1 AND "
                                     "arattai_user_id = ?2";
// Writes name and avatar unconditionally, since upsert_contact has already merged the event's
// values into the row it read. The update by phone has no such row at hand and merges in SQL
// instead.
constexpr std::string_view kTouchContact =
    "UPDATE contacts SET updated_at = ?2, name = ?3, avatar_url = ?4 WHERE id = ?1";
// Found by phone: the name and avatar as above, and the real user id replaces a placeholder.
const std::string kTouchContactById =
    std::string(
        "UPDATE contacts SET updated_at = ?3, "
        "name = CASE WHEN ?4 <> 'Customer' AND name IS NOT ?4 THEN ?4 ELSE name END, "
        "avatar_url = CASE WHEN ?5 <> '' THEN ?5 ELSE avatar_url END, "
        "arattai_user_id = CASE WHEN ?2 <> '' AND (arattai_user_id = '' OR "
        "arattai_user_id GLOB 'usr_*') THEN ?2 ELSE arattai_user_id END "
        "WHERE id = ?1 RETURNING ") +
    std::string(kContactColumns);
// A placeholder contact of that phone first, then the oldest.
constexpr std::string_view kContactByPhone =
    "SELECT id FROM contacts WHERE workspace_id = ?1 AND phone_number = ?2 "
    "ORDER BY (arattai_user_id = '' OR arattai_user_id GLOB 'usr_*') DESC, created_at, id LIMIT 1";

// Two first messages of one customer at the same moment meet in the uniqueness rule of
// (workspace_id, arattai_user_id): one row results, and both get its id.
const std::string kInsertContact =
    std::string(
        "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, avatar_url, "
        "tags, custom_attributes, created_at, updated_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, '[\"Direct Inbound\"]', "
        "'{\"sessionStatus\":\"ACTIVE\",\"sessionHoursLeft\":48}', ?7, ?7) "
        "ON CONFLICT (workspace_id, arattai_user_id) DO UPDATE SET updated_at = "
        "excluded.updated_at "
        "RETURNING ") +
    std::string(kContactColumns);

// Returns the status along with the id, so that upsert_conversation can choose between the two
// updates below without another query.
constexpr std::string_view kConversationOfContact =
    "SELECT id, status FROM conversations WHERE contact_id = ?1";
// The unread count is raised by the store. The status is written only when it changes (the
// status index is then left alone).
constexpr std::string_view kTouchOpenConversation =
    "UPDATE conversations SET session_expires_at = ?2, unread_count = unread_count + 1, "
    "last_message_snippet = ?3, last_message_at = ?4 WHERE id = ?1";
constexpr std::string_view kReopenConversation =
    "UPDATE conversations SET status = 'OPEN', session_expires_at = ?2, "
    "unread_count = unread_count + 1, last_message_snippet = ?3, last_message_at = ?4 "
    "WHERE id = ?1";
// One conversation per contact: two first messages meet in the uniqueness rule on contact_id.
constexpr std::string_view kUpsertConversation =
    "INSERT INTO conversations (id, workspace_id, contact_id, status, session_expires_at, "
    "unread_count, last_message_snippet, last_message_at, created_at) "
    "VALUES (?1, ?2, ?3, 'OPEN', ?4, 1, ?5, ?6, ?6) "
    "ON CONFLICT (contact_id) DO UPDATE SET status = 'OPEN', "
    "session_expires_at = excluded.session_expires_at, "
    "unread_count = conversations.unread_count + 1, "
    "last_message_snippet = excluded.last_message_snippet, "
    "last_message_at = excluded.last_message_at "
    "RETURNING id";

// A customer who writes is taken to have read what was sent before. PENDING and FAILED messages
// are left out, as they have not reached anyone.
constexpr std::string_view kMarkOutboundRead =
    "UPDATE messages SET status = 'READ' WHERE conversation_id = ?1 AND direction = 'OUTBOUND' "
    "AND status IN ('SENT', 'DELIVERED')";

// The literal `<> ''` lets the store use the partial uniqueness index.
constexpr std::string_view kStoredByArattaiId =
    "SELECT id FROM messages WHERE workspace_id = ?1 AND arattai_message_id = ?2 "
    "AND arattai_message_id <> '' LIMIT 1";

// The joins lead from the message to the contact of its conversation, whose name labels a quoted
// message that the customer wrote.
constexpr std::string_view kQuotedMessage =
    "SELECT m.id, m.arattai_message_id, m.direction, m.content, m.type, c.name "
    "FROM messages m JOIN conversations cv ON cv.id = m.conversation_id "
    "JOIN contacts c ON c.id = cv.contact_id "
    "WHERE m.workspace_id = ?1 AND m.arattai_message_id = ?2 AND m.arattai_message_id <> '' "
    "LIMIT 1";

// The conflict target repeats the condition of the partial index, which SQLite needs to match it.
// A duplicate then changes 0 rows instead of failing, and rows without an Arattai id never
// conflict.
constexpr std::string_view kInsertInbound =
    "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, "
    "media_url, arattai_message_id, status, metadata, created_at) "
    "VALUES (?1, ?2, ?3, 'INBOUND', ?4, ?5, ?6, ?7, 'DELIVERED', ?8, ?9) "
    "ON CONFLICT (workspace_id, arattai_message_id) "
    "WHERE arattai_message_id IS NOT NULL AND arattai_message_id <> '' DO NOTHING";

// Statuses only move forward: PENDING and FAILED < SENT < DELIVERED < READ.
#define VORNIC_STATUS_RANK \
  "(CASE status WHEN 'READ' THEN 3 WHEN 'DELIVERED' THEN 2 WHEN 'SENT' THEN 1 ELSE 0 END)"
// A receipt may name the Arattai id or the stored id, so one reference can match several rows; the
// ordering makes the choice of the first one stable.
constexpr std::string_view kReceiptTargets =
    "SELECT id, " VORNIC_STATUS_RANK
    ", metadata FROM messages WHERE workspace_id = ?1 AND (arattai_message_id = ?2 OR id = ?2) "
    "ORDER BY created_at, id";
// The rank is tested again in the update itself, so a status can't be set back; a row already at
// or past the new rank counts as 0 changes.
constexpr std::string_view kAdvanceStatus =
    "UPDATE messages SET status = ?2 WHERE id = ?1 AND " VORNIC_STATUS_RANK " < ?3";
#undef VORNIC_STATUS_RANK
// The campaign id comes from message metadata, so the workspace is checked as well to keep the
// count within the tenant.
constexpr std::string_view kRaiseDelivered =
    "UPDATE campaigns SET delivered_count = delivered_count + 1 WHERE id = ?1 AND workspace_id = "
    "?2";
constexpr std::string_view kRaiseRead =
    "UPDATE campaigns SET read_count = read_count + 1 WHERE id = ?1 AND workspace_id = ?2";
constexpr std::string_view kRaiseDeliveredAndRead =
    "UPDATE campaigns SET delivered_count = delivered_count + 1, read_count = read_count + 1 "
    "WHERE id = ?1 AND workspace_id = ?2";

// An unknown template id matches no row and changes nothing.
constexpr std::string_view kApproveTemplate =
    "UPDATE templates SET status = ?3, updated_at = ?4 WHERE workspace_id = ?1 AND "
    "arattai_template_id = ?2";

// --- records

// A contact row as read back from the store; its JSON form is built after the commit.
struct ContactRow {
  std::string id;
  std::string workspace_id;
  std::string arattai_user_id;
  // Nullable columns stay optional, so that NULL goes out as JSON null and not as an empty string.
  std::optional<std::string> phone;
  std::optional<std::string> name;
  std::optional<std::string> avatar_url;
  std::string source;
  // Held as JSON text, like the custom attributes, and parsed only in contact_record.
  std::string tags;
  std::string custom_attributes;
  std::string marketing_consent;
  // Seconds since the epoch, not the milliseconds that apply_event receives.
  int64_t created_at = 0;
  int64_t updated_at = 0;
  bool created = false;  // made by this event
};

// Fills the twelve stored fields by column position and leaves `created` false; only
// upsert_contact can set it, after an insert.
ContactRow contact_row(const store::Row& r) {
  return ContactRow{r.text(0),          r.text(1),          r.text(2),     r.optional_text(3),
                    r.optional_text(4), r.optional_text(5), r.text(6),     r.text(7),
                    r.text(8),          r.text(9),          r.integer(10), r.integer(11)};
}

Json optional_json(const std::optional<std::string>& value) {
  return value ? Json(*value) : Json(nullptr);
}

Json contact_record(const ContactRow& c) {
  return {{"id", c.id},
          {"workspaceId", c.workspace_id},
          {"arattaiUserId", c.arattai_user_id},
          {"phoneNumber", optional_json(c.phone)},
          {"name", optional_json(c.name)},
          {"avatarUrl", optional_json(c.avatar_url)},
          {"source", c.source},
          {"tags", parse_stored_json(c.tags, Json::array())},
          {"customAttributes", parse_stored_json(c.custom_attributes, Json::object())},
          {"marketingConsent", c.marketing_consent},
          {"createdAt", iso_from_seconds(c.created_at)},
          {"updatedAt", iso_from_seconds(c.updated_at)}};
}

// The answer for a customer message that can't be tied to any sender: it is acknowledged although
// nothing is stored.
Json fallback_answer() {
  return {{"status", "ok"}, {"acknowledged", true}, {"warning", "Processed with fallback"}};
}

// --- receipts

EventOutcome apply_receipt(store::Db& db, int64_t now_ms, const std::string& ws,
                           std::string_view name, const Json& envelope) {
  // For each reference, finds the matching messages, moves forward those that are behind, and
  // raises at most one campaign count. A tenant event follows for each reference.
  Receipt receipt = parse_receipt(name, envelope);
  // The numbers are those of the SQL rank expression, READ 3 and DELIVERED 2; the two must change
  // together.
  int rank = receipt.status == "READ" ? 3 : 2;
  EventOutcome out;
  for (const auto& ref : receipt.references) {
    struct Target {
      std::string id;
      int64_t rank;
      std::string metadata;
    };
    // The rows are collected first, so that the updates of `messages` below don't run while the
    // query is still reading that table.
    std::vector<Target> targets;
    db.each(
        kReceiptTargets,
        [&](const store::Row& r) {
          targets.push_back({r.text(0), r.integer(1), r.text(2)});
        },
        ws, ref);
    bool counted = false;
    for (const auto& t : targets) {
      // A message already at or past the new rank is skipped without a write: a DELIVERED receipt
      // (2) for a READ message (3) does nothing. Zero changed rows means that it did not move, so
      // it must not be counted either.
      if (t.rank >= rank || db.execute(kAdvanceStatus, t.id, receipt.status, rank) == 0) continue;
      // Further messages under the same reference still get their new status; only the campaign
      // count is limited to one.
      if (counted) continue;
      counted = true;  // one campaign count per reference, for the first message that moved
      Json metadata = parse_stored_json(t.metadata, Json::object());
      std::string campaign = json_trimmed(metadata, "campaignId");
      if (campaign.empty()) continue;
      // A message read before its delivery receipt arrived has been delivered, too; the late
      // delivery receipt no longer moves it and so no longer counts.
      std::string_view raise = rank == 2    ? kRaiseDelivered
                               : t.rank < 2 ? kRaiseDeliveredAndRead
                                            : kRaiseRead;
      // For example, a SENT message (1) that gets a READ receipt raises both counts, while a
      // DELIVERED one (2) raises only the read count.
      db.execute(raise, campaign, ws);
    }
    // Sent even when no stored message matched or moved, so it reports the receipt and not a
    // change in the store.
    out.tenant_events.push_back({"message.status_updated",
                                 {{"arattaiMessageId", ref},
                                  {"status", receipt.status},
                                  {"updatedAt", iso_from_ms(now_ms)}}});
  }
  // `updatedCount` is the number of references in the receipt, not the number of rows changed.
  out.body = {
      {"success", true}, {"status", receipt.status}, {"updatedCount", receipt.references.size()}};
  return out;
}

// --- customer messages

ContactRow upsert_contact(store::Db& db, int64_t now, const std::string& ws,
                          const CustomerMessage& m) {
  // The user id is the stronger key and is tried first; the phone comes next, and a new contact is
  // made only when both fail.
  if (!m.sender_user_id.empty()) {
    if (auto known = db.first(kContactByUserId, contact_row, ws, m.sender_user_id)) {
      // "Customer" is the parser's default for a missing name and must not overwrite a real one.
      // The row in memory is changed along with the store, because it is returned without being
      // read again.
      if (m.name != "Customer") known->name = m.name;
      if (!m.avatar_url.empty()) known->avatar_url = m.avatar_url;
      known->updated_at = now;
      db.execute(kTouchContact, known->id, now, known->name, known->avatar_url);
      return *known;
    }
  }
  // Also reached with a user id that matched nothing: the contact may have been made earlier from
  // the phone alone, and the update then gives it the real id.
  if (!m.phone.empty()) {
    if (auto id = db.scalar_text(kContactByPhone, ws, m.phone)) {
      // The id was read just before, so the update finds its row, and RETURNING gives the contact
      // as it stands after the merge.
      return *db.first(kTouchContactById, contact_row, *id, m.sender_user_id, now, m.name,
                       m.avatar_url);
    }
  }
  // A sender known only by phone gets a placeholder id that a later message with the real id
  // replaces; it is the same for every message of that phone, so concurrent firsts still meet.
  std::string user_id = m.sender_user_id.empty() ? "usr_" + digits_of(m.phone) : m.sender_user_id;
  // Missing phones and avatars are passed as empty optionals rather than empty strings, which
  // keeps "unknown" apart from a value.
  std::optional<std::string> phone;
  if (!m.phone.empty()) phone = m.phone;
  std::optional<std::string> avatar;
  if (!m.avatar_url.empty()) avatar = m.avatar_url;
  std::string id = ids::uuid();
  ContactRow contact =
      *db.first(kInsertContact, contact_row, id, ws, user_id, phone, m.name, avatar, now);
  // On a conflict the statement returns the existing row, whose id differs from the fresh one.
  // Equal ids therefore prove that this call inserted the contact, which decides whether
  // "contact.created" is sent.
  contact.created = contact.id == id;
  return contact;
}

// The contact's conversation, opened (again) for `expires`, its unread count raised.
std::string upsert_conversation(store::Db& db, const std::string& ws, const std::string& contact,
                                int64_t expires, const std::string& snippet, int64_t now) {
  // The lookup serves the common case of a known contact; the upsert below handles a first message
  // and also copes with a conversation that appears in between.
  auto known = db.first(
      kConversationOfContact,
      [](const store::Row& r) {
        return std::pair{r.text(0), r.text(1)};
      },
      contact);
  if (known) {
    // `second` is the status: an open conversation is only touched, any other is reopened.
    db.execute(known->second == "OPEN" ? kTouchOpenConversation : kReopenConversation, known->first,
               expires, snippet, now);
    return known->first;
  }
  // Insert and conflict both return a row, so there is an id to dereference; after a conflict it
  // is that of the existing conversation, not the new uuid.
  return *db.first(
      kUpsertConversation, [](const store::Row& r) { return r.text(0); }, ids::uuid(), ws, contact,
      expires, snippet, now);
}

// The reply record of a quoted message: the stored message when the workspace has it, else what
// the event says about it.
Json reply_record(store::Db& db, const std::string& ws, const QuotedMessage& quoted) {
  if (!quoted.id.empty()) {
    auto stored = db.first(
        kQuotedMessage,
        [](const store::Row& r) {
          // The sender's label depends on the direction: an inbound message carries the contact's
          // name, an outbound one "You". A message without content shows its type, as in
          // "[IMAGE]".
          std::string content = r.text(3);
          bool inbound = r.text(2) == "INBOUND";
          std::string contact_name = r.text(5);
          return Json{{"id", r.text(0)},
                      {"arattaiMessageId", r.text(1)},
                      {"senderName", inbound ? (contact_name.empty() ? "Customer" : contact_name)
                                             : std::string("You")},
                      {"text", content.empty() ? "[" + r.text(4) + "]" : content}};
        },
        ws, quoted.id);
    if (stored) return *stored;
  }
  // With neither a stored message nor a text there is nothing to show. The null tells the caller
  // to leave out `replyTo`, though it still records the quoted id.
  if (!quoted.text) return nullptr;
  return {{"id", quoted.id},
          {"arattaiMessageId", quoted.id},
          {"senderName", quoted.sender_name.value_or("Agent")},
          {"text", *quoted.text}};
}

// Answers a repeated delivery with the id of the message already stored. The outcome carries no
// tenant events and no consent reply, so the repeat has no second effect.
EventOutcome already_processed(const std::string& message_id) {
  EventOutcome out;
  out.body = {{"status", "already_processed"}, {"messageId", message_id}};
  return out;
}

EventOutcome apply_customer_message(store::Db& db, int64_t now_ms,
                                    const WebhookWorkspace& workspace,
                                    const InboundRequest& request, const EventRouting& routing,
                                    const Json& envelope) {
  const std::string& ws = workspace.workspace_id;
  CustomerMessage m = parse_customer_message(envelope);
  // Stored times are in seconds, while the consent request further down takes the milliseconds.
  int64_t now = now_ms / 1000;

  // Catches a repeat before anything is written. The conflict clause of the insert covers one that
  // is stored after this check.
  if (!m.arattai_message_id.empty()) {
    if (auto stored = db.scalar_text(kStoredByArattaiId, ws, m.arattai_message_id)) {
      return already_processed(*stored);
    }
  }
  // The digits are tested, not the phone, because the placeholder id is built from them: a phone
  // without digits would give the bare "usr_", and all such senders would share one contact.
  if (m.sender_user_id.empty() && digits_of(m.phone).empty()) {
    log::warn("[Arattai Webhook]: customer message without a sender id or phone for workspace " +
              ws + "; not stored");
    EventOutcome out;
    out.body = fallback_answer();
    return out;
  }

  // The caller's transaction may hold other work, so a late duplicate must undo only this event's
  // writes.
  db.execute("SAVEPOINT inbound_message");
  try {
    ContactRow contact = upsert_contact(db, now, ws, m);
    // A message without text shows its type in the conversation list, for example "[IMAGE]".
    std::string snippet = m.text.empty() ? "[" + m.type + "]" : m.text;
    // The window is counted from this message, so each new one pushes the expiry forward.
    int64_t expires = now + kServiceWindowSeconds;
    std::string conversation = upsert_conversation(db, ws, contact.id, expires, snippet, now);

    // Marking messages read is secondary: if it alone fails, the error is logged and the
    // customer's message is still stored.
    try {
      db.execute(kMarkOutboundRead, conversation);
    } catch (const store::Error& e) {
      if (!db.in_transaction()) throw;  // the whole transaction is gone, not just this update
      log::error(std::string("[Arattai Webhook]: outbound messages not marked read: ") + e.what());
    }

    Json metadata = Json::object();
    // The headers of this request come first and the routed number last. The result goes into the
    // metadata and into the consent request.
    std::string number = request.header("x-arattai-businessnumber-id");
    if (number.empty()) number = request.header("x-arattai-business-number-id");
    if (number.empty()) number = routing.business_number;
    if (!number.empty()) metadata["businessNumberId"] = number;
    Json reply = reply_record(db, ws, m.quoted);
    if (!reply.is_null()) metadata["replyTo"] = reply;
    // Kept even when no reply record could be built, so the link to the quoted message is not
    // lost.
    if (!m.quoted.id.empty()) metadata["replyToArattaiMessageId"] = m.quoted.id;

    std::string message_id = ids::uuid();
    auto optional = [](const std::string& s) {
      return s.empty() ? std::optional<std::string>() : std::optional<std::string>(s);
    };
    std::optional<std::string> stored_metadata;
    // Empty metadata is stored as NULL, not as "{}"; the tenant event shows null for it in the
    // same way.
    if (!metadata.empty()) stored_metadata = dump_json(metadata);
    // Zero rows means that the Arattai id is already taken. By now the contact has been touched
    // and the unread count raised, so those writes have to be undone, or the repeat would count
    // twice.
    if (db.execute(kInsertInbound, message_id, ws, conversation, m.type, m.text,
                   optional(m.media_url), optional(m.arattai_message_id), stored_metadata,
                   now) == 0) {
      // Stored meanwhile under the same Arattai id: nothing of this event stays.
      db.execute("ROLLBACK TO inbound_message");
      // ROLLBACK TO undoes the writes but leaves the savepoint open; RELEASE is what removes it.
      db.execute("RELEASE inbound_message");
      return already_processed(
          db.scalar_text(kStoredByArattaiId, ws, m.arattai_message_id).value_or(""));
    }
    db.execute("RELEASE inbound_message");

    EventOutcome out;
    outreach::ConsentRequest consent{ws,
                                     contact.id,
                                     conversation,
                                     contact.arattai_user_id,
                                     contact.phone.value_or(""),
                                     workspace.company_id,
                                     number,
                                     now_ms};
    // Only the result is kept here; complete_event does the sending.
    out.consent_reply = outreach::apply_consent_keyword(db, consent, m.text);

    std::string expires_iso = iso_from_seconds(expires);
    // The tenant events' JSON is built after the commit, outside the shared transaction.
    out.later_events = [contact, message_id, conversation, ws, type = m.type, text = m.text,
                        media = m.media_url, arattai_id = m.arattai_message_id, metadata, now,
                        expires_iso] {
      // All captures are copies, `ws` included although it is a reference in the enclosing
      // function, because the closure runs after that function has returned.
      Json record = contact_record(contact);
      auto nullable = [](const std::string& v) { return v.empty() ? Json(nullptr) : Json(v); };
      Json message = {{"id", message_id},
                      {"workspaceId", ws},
                      {"conversationId", conversation},
                      {"direction", "INBOUND"},
                      {"type", type},
                      {"content", text},
                      {"mediaUrl", nullable(media)},
                      {"arattaiMessageId", nullable(arattai_id)},
                      {"status", "DELIVERED"},
                      {"metadata", metadata.empty() ? Json(nullptr) : metadata},
                      {"createdAt", iso_from_seconds(now)}};
      std::vector<TenantEvent> events;
      // Comes before "message.received", so that a new contact is announced ahead of its first
      // message. The record is copied here because the next event moves it away.
      if (contact.created) events.push_back({"contact.created", record});
      events.push_back(
          {"message.received",
           {{"message", std::move(message)},
            {"contact", std::move(record)},
            {"conversation", {{"id", conversation}, {"sessionExpiresAt", expires_iso}}}}});
      // Sent with each stored message, not only the first, since each one sets a new expiry.
      events.push_back({"conversation.session_started",
                        {{"conversationId", conversation},
                         {"contactId", contact.id},
                         {"sessionExpiresAt", expires_iso}}});
      return events;
    };
    out.body = {{"success", true},
                {"messageId", message_id},
                {"conversationId", conversation},
                {"sessionExpiresAt", expires_iso}};
    return out;
  } catch (...) {
    db.execute("ROLLBACK TO inbound_message");
    db.execute("RELEASE inbound_message");
    throw;
  }
}

// --- template approvals

EventOutcome apply_template_approval(store::Db& db, int64_t now_ms, const std::string& ws,
                                     const Json& envelope) {
  TemplateApproval approval = parse_template_approval(envelope);
  // Without an id no template is touched, but the event is still answered, with a null
  // `templateId`.
  if (!approval.template_id.empty()) {
    db.execute(kApproveTemplate, ws, approval.template_id, approval.status, now_ms / 1000);
  }
  EventOutcome out;
  // Success means that the event was handled; the number of templates changed is not looked at.
  out.body = {
      {"success", true},
      {"templateId", approval.template_id.empty() ? Json(nullptr) : Json(approval.template_id)},
      {"status", approval.status}};
  return out;
}

}  // namespace

EventOutcome apply_event(store::Db& db, int64_t now_ms, const WebhookWorkspace& workspace,
                         const InboundRequest& request, const EventRouting& routing,
                         const Json& envelope) {
  // The same name serves the classification and the receipt parser, so both judge the event by one
  // value.
  std::string name = event_name(envelope, request.group);
  switch (classify_event(name, envelope)) {
    case EventKind::Receipt:
      return apply_receipt(db, now_ms, workspace.workspace_id, name, envelope);
    case EventKind::CustomerMessage:
      return apply_customer_message(db, now_ms, workspace, request, routing, envelope);
    case EventKind::TemplateApproval:
      return apply_template_approval(db, now_ms, workspace.workspace_id, envelope);
    case EventKind::Other:
      break;
  }
  EventOutcome out;
  // Events of other kinds write nothing and are acknowledged with their name.
  out.body = {{"success", true}, {"acknowledged", true}, {"eventType", name}};
  return out;
}

void complete_event(http::Context& context, std::string_view workspace_id,
                    const EventOutcome& outcome) {
  // Comes before the early return below, because the confirmation goes to the customer and does
  // not depend on the tenant having endpoints.
  if (outcome.consent_reply) outreach::send_consent_confirmation(context, *outcome.consent_reply);
  // No endpoint to deliver to: the events are not even built.
  if (outcome.targets && !outcome.targets->suspended && outcome.targets->endpoints.empty()) return;
  // Copied because the outcome is const and the later events are appended to the list.
  std::vector<TenantEvent> events = outcome.tenant_events;
  if (outcome.later_events) {
    // A failure while building costs only the later events not yet added; those already in the
    // list are still dispatched.
    try {
      for (auto& e : outcome.later_events()) events.push_back(std::move(e));
    } catch (const std::exception& e) {
      log::error(std::string("[Tenant Webhooks]: events not built: ") + e.what());
    }
  }
  if (events.empty()) return;
  // Resolved once for all events. Targets supplied with the outcome are used as they are, and only
  // without them is the store asked.
  integrations::DispatchTargets targets =
      outcome.targets ? *outcome.targets
                      : integrations::dispatch_targets(context.db, context.settings, workspace_id);
  for (const auto& event : events) {
    // Each event has its own try block, so one failed dispatch does not hold back the events after
    // it.
    try {
      integrations::dispatch_tenant_event(context, targets, event.name, event.data);
    } catch (const std::exception& e) {
      log::error("[Tenant Webhooks]: " + event.name + " not dispatched: " + e.what());
    }
  }
}

}  // namespace vornic::messaging
