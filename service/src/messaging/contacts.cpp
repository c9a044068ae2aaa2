/*
 * Keeps a workspace's contacts: creation, bulk import, partial update, deletion, the full contact
 * book, and the agreement between marketing consent and audience list memberships. Request bodies
 * are first reduced to checked fields, then written by SQL that returns the stored row. Every
 * contact returned here is rendered by append_contact_fields, which reads columns by position in
 * the order fixed by CONTACT_COLUMNS. The book is written as JSON text directly, with a
 * process-wide limit on parallel builds, while single contacts are parsed back into a Json value.
 * Consent on the contact is the leading value, and memberships are brought into line with it.
 */
#include "messaging/contacts.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <semaphore>
#include <unordered_map>

#include "core/errors.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/text.h"
#include "core/time.h"
#include "messaging/service_window.h"
#include "store/db.h"

namespace vornic::messaging {

// The prefix is joined to each column by literal concatenation: CONTACT_COLUMNS("ct.") begins
// "ct.id, ct.workspace_id". The 14 columns take positions 0 to 13, which append_contact_fields
// relies on. Adding a column also moves the conversation columns that append_contact_book reads
// from 14 on.
#define CONTACT_COLUMNS(p)                                                                   \
  p "id, " p "workspace_id, " p "arattai_user_id, " p "phone_number, " p "name, " p          \
    "avatar_url, " p "source, " p "tags, " p "custom_attributes, " p "marketing_consent, " p \
    "opted_out_at, " p "opted_in_at, " p "created_at, " p "updated_at"

const char* const kContactColumns = CONTACT_COLUMNS("");

// The LEFT JOIN keeps contacts that have no conversation; their columns 14 to 17 are NULL.
const char* const kContactBookSql =
    "SELECT " CONTACT_COLUMNS("ct.") ", cv.id, cv.session_expires_at, cv.last_message_snippet, "
    "cv.last_message_at FROM contacts ct LEFT JOIN conversations cv "
    "ON cv.contact_id = ct.id AND cv.workspace_id = ct.workspace_id "
    "WHERE ct.workspace_id = ?1 ORDER BY ct.updated_at DESC, ct.id DESC";

// A membership whose list row is gone still appears, with a NULL name that the book replaces by
// "Audience List". The ordering fixes the order of a contact's audiences in the book.
const char* const kContactMembershipsSql =
    "SELECT m.contact_id, m.id, m.list_id, l.name, m.status FROM audience_list_members m "
    "LEFT JOIN audience_lists l ON l.id = m.list_id WHERE m.workspace_id = ?1 "
    "ORDER BY m.created_at, m.id";

namespace {

constexpr const char* kContactById =
    "SELECT " CONTACT_COLUMNS("") " FROM contacts WHERE id = ?1 AND workspace_id = ?2";

// Finds the two contradictions that the next two updates repair. Other membership statuses are
// left alone.
constexpr const char* kConsentOutOfStep =
    "SELECT EXISTS (SELECT 1 FROM audience_list_members m JOIN contacts c ON c.id = m.contact_id "
    "WHERE m.workspace_id = ?1 AND ((m.status = 'UNSUBSCRIBED' AND c.marketing_consent = "
    "'OPTED_IN') OR (m.status = 'SUBSCRIBED' AND c.marketing_consent = 'OPTED_OUT')))";

constexpr const char* kResubscribeOptedIn =
    "UPDATE audience_list_members SET status = 'SUBSCRIBED', unsubscribed_at = NULL, "
    "unsubscribe_reason = NULL WHERE workspace_id = ?1 AND status = 'UNSUBSCRIBED' AND "
    "contact_id IN (SELECT id FROM contacts WHERE workspace_id = ?1 AND marketing_consent = "
    "'OPTED_IN')";

// The reason STOP marks memberships closed by reconciliation, while kUnsubscribeContact writes
// MANUAL_CRM for a consent change made through update_contact.
constexpr const char* kUnsubscribeOptedOut =
    "UPDATE audience_list_members SET status = 'UNSUBSCRIBED', unsubscribed_at = ?2, "
    "unsubscribe_reason = 'STOP' WHERE workspace_id = ?1 AND status = 'SUBSCRIBED' AND "
    "contact_id IN (SELECT id FROM contacts WHERE workspace_id = ?1 AND marketing_consent = "
    "'OPTED_OUT')";

// There is no status condition, so the change covers all memberships of the contact, including
// those already subscribed.
constexpr const char* kSubscribeContact =
    "UPDATE audience_list_members SET status = 'SUBSCRIBED', unsubscribed_at = NULL, "
    "unsubscribe_reason = NULL WHERE workspace_id = ?1 AND contact_id = ?2";

constexpr const char* kUnsubscribeContact =
    "UPDATE audience_list_members SET status = 'UNSUBSCRIBED', unsubscribed_at = ?3, "
    "unsubscribe_reason = 'MANUAL_CRM' WHERE workspace_id = ?1 AND contact_id = ?2";

// ?1 id, ?2 workspace, ?3 Arattai user id, ?4 phone, ?5 name, ?6 avatar, ?7 tags,
// ?8 custom attributes, ?9 now. Meets any uniqueness rule (id, Arattai user id) quietly.
constexpr const char* kInsertContact =
    "INSERT INTO contacts (id, workspace_id, arattai_user_id, phone_number, name, avatar_url, "
    "tags, custom_attributes, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
    "?9, ?9) ON CONFLICT DO NOTHING RETURNING " CONTACT_COLUMNS("");

// Has no workspace condition on purpose of the check: an insert can collide with an id held by
// another workspace.
constexpr const char* kContactIdTaken = "SELECT EXISTS (SELECT 1 FROM contacts WHERE id = ?1)";

// Leaves the avatar, the Arattai user id and the consent as they were.
constexpr const char* kUpdateCreatedById =
    "UPDATE contacts SET name = ?3, phone_number = ?4, tags = ?5, custom_attributes = ?6, "
    "updated_at = ?7 WHERE id = ?1 AND workspace_id = ?2 RETURNING " CONTACT_COLUMNS("");

// Several contacts of a workspace may share a phone number; each match is updated and returned as
// its own row.
constexpr const char* kUpdateImportedByPhone =
    "UPDATE contacts SET name = ?3, tags = ?4, custom_attributes = ?5, updated_at = ?6 "
    "WHERE workspace_id = ?1 AND phone_number = ?2 RETURNING " CONTACT_COLUMNS("");

// Flags ?3, ?5, ?7, ?9, ?11 say whether the field after each was sent; ?13 the consent or NULL.
constexpr const char* kUpdateContact =
    "UPDATE contacts SET "
    "name = CASE WHEN ?3 THEN ?4 ELSE name END, "
    "phone_number = CASE WHEN ?5 THEN ?6 ELSE phone_number END, "
    "tags = CASE WHEN ?7 THEN ?8 ELSE tags END, "
    "custom_attributes = CASE WHEN ?9 THEN ?10 ELSE custom_attributes END, "
    "avatar_url = CASE WHEN ?11 THEN ?12 ELSE avatar_url END, "
    "marketing_consent = COALESCE(?13, marketing_consent), "
    "opted_out_at = CASE WHEN ?13 = 'OPTED_OUT' THEN ?14 ELSE opted_out_at END, "
    "opted_in_at = CASE WHEN ?13 = 'OPTED_IN' THEN ?14 ELSE opted_in_at END, "
    "updated_at = ?14 WHERE id = ?1 AND workspace_id = ?2 RETURNING " CONTACT_COLUMNS("");

constexpr const char* kDeleteContact = "DELETE FROM contacts WHERE id = ?1 AND workspace_id = ?2";

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    // isdigit is undefined for negative values, and a plain char may be negative for bytes from
    // 0x80 up, hence the cast.
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// A text field that may also be null: nothing when absent; throws for other types.
struct SentText {
  // Tells a field that was not sent, which keeps the stored value, from one sent as null, which
  // clears it.
  bool present = false;
  std::optional<std::string> value;  // trimmed; nothing for null
};

SentText sent_text(const Json& body, const char* key) {
  auto it = body.find(key);
  if (it == body.end()) return {};
  if (it->is_null()) return {true, std::nullopt};
  if (!it->is_string()) throw BadRequest(std::string(key) + " must be a text");
  // A blank text counts as sent: "  " yields present with an empty value, not null.
  return {true, std::string(trim(it->get<std::string>()))};
}

// The text elements of a list; nothing when the value is not a list.
std::optional<Json> text_list(const Json& value) {
  if (!value.is_array()) return std::nullopt;
  Json out = Json::array();
  for (const auto& element : value) {
    // Elements of other types are dropped without an error: ["vip", 3, null] becomes ["vip"].
    if (element.is_string()) out.push_back(element);
  }
  return out;
}

// The attributes a create fills when the request gives none.
Json default_attributes(const Json& source, const char* city) {
  Json attributes = {
      {"birthday", nullptr}, {"anniversary", nullptr}, {"company", nullptr},
      {"jobTitle", nullptr}, {"vipTier", "Standard"},  {"city", city},
      {"totalSpentUSD", 0},  {"ordersCount", 0},       {"assignedAgent", "Unassigned"}};
  // The values are looked up on the contact element itself, so a top-level "city" replaces the
  // default city. Null does not replace a default, other values are taken whatever their type, and
  // keys outside this set are ignored.
  for (auto& [key, value] : attributes.items()) {
    auto it = source.find(key);
    if (it != source.end() && !it->is_null()) value = *it;
  }
  return attributes;
}

struct ContactFields {
  std::string id;
  // Records that the id was drawn here, which allows insert_contact to replace it after a
  // collision. An id from the request is never replaced.
  bool generated_id = false;
  std::string arattai_user_id;
  std::string phone;
  std::string name;
  std::optional<std::string> avatar_url;
  Json tags;
  Json attributes;
};

// The fields of a create or import element; nothing when name or phone is missing.
std::optional<ContactFields> contact_fields(const Json& element, bool imported, int64_t now_ms) {
  if (!element.is_object()) return std::nullopt;
  ContactFields f;
  f.phone = json_trimmed(element, "phoneNumber");
  f.name = json_trimmed(element, "name");
  if (f.phone.empty() || f.name.empty()) return std::nullopt;
  f.id = json_trimmed(element, "id");
  if (f.id.empty()) {
    f.id = ids::timed("cnt_", now_ms, 4);
    f.generated_id = true;
  }
  f.arattai_user_id = json_trimmed(element, "arattaiUserId");
  if (f.arattai_user_id.empty()) {
    std::string digits = digits_of(f.phone);
    // An import derives the user id from the phone digits, "+91 98-765" giving usr_9198765, so
    // importing the same number again meets the uniqueness rule and leads to an update. A create
    // draws a random one instead, as does an import whose phone has no digits.
    f.arattai_user_id = imported && !digits.empty() ? "usr_" + digits : ids::random("usr_", 6);
  }
  if (auto avatar = json_string(element, "avatarUrl")) f.avatar_url = *avatar;
  // A tags list wins, even an empty one, which leaves the contact without tags. The single "tag"
  // field is considered for creates only, and the default tag comes last.
  if (auto tags = text_list(element.value("tags", Json()))) {
    f.tags = *tags;
  } else if (auto tag = json_trimmed(element, "tag"); !imported && !tag.empty()) {
    f.tags = Json::array({tag});
  } else {
    f.tags = Json::array({imported ? "Imported" : "General"});
  }
  auto attributes = element.find("customAttributes");
  // An attributes object from the request is taken whole; the defaults are not merged into it.
  f.attributes = attributes != element.end() && attributes->is_object()
                     ? *attributes
                     : default_attributes(element, imported ? "India" : "Global");
  return f;
}

// Inserts the contact; a generated id that happens to be taken is drawn again.
std::optional<Json> insert_contact(store::Db& db, std::string_view workspace_id, ContactFields& f,
                                   int64_t now_ms) {
  for (int attempt = 0;; ++attempt) {
    auto row = db.first(
        kInsertContact, [](const store::Row& r) { return contact_json(r); }, f.id, workspace_id,
        f.arattai_user_id, f.phone, f.name, f.avatar_url, dump_json(f.tags),
        dump_json(f.attributes), now_ms / 1000);
    // Returns on success and also when another draw cannot help: the id came from the request,
    // five attempts are used up, or the id is free, which means the conflict came from the Arattai
    // user id. The fields are passed by reference, so the caller sees the id that was finally
    // tried.
    if (row || !f.generated_id || attempt == 4 || !db.scalar_int(kContactIdTaken, f.id).value_or(0))
      return row;
    f.id = ids::timed("cnt_", now_ms, 5);
  }
}

// --- JSON text written straight from rows: the contact book of a large workspace would
// otherwise be built as a document of millions of small nodes first.

void append_quoted(std::string& out, std::string_view text) {
  // Declared outside the loop because `text` may be pointed at it for the rest of the function.
  // Pure ASCII text skips the copy. Invalid UTF-8 has to be replaced, since contact_json parses
  // the result and the parser rejects it.
  std::string cleaned;
  for (unsigned char c : text) {
    if (c >= 0x80) {
      cleaned = utf8_truncate(text, std::string::npos);  // invalid sequences become U+FFFD
      text = cleaned;
      break;
    }
  }
  out.push_back('"');
  // Marks the start of the stretch not yet copied. Plain characters are appended in one piece when
  // an escape or the end is reached: a"b is written as a, then the escaped quote, then b.
  size_t run = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // As a signed char, bytes from 0x80 up would be negative, fall below 0x20 and be escaped as
    // control characters.
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c != '"' && c != '\\' && c >= 0x20) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      default: {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\u%04x", c);
        out += escape;
      }
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_text_or_null(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    append_quoted(out, *text);
  } else {
    out += "null";
  }
}

void append_time_or_null(std::string& out, const std::optional<int64_t>& seconds) {
  if (seconds) {
    out += '"' + iso_from_seconds(*seconds) + '"';
  } else {
    out += "null";
  }
}

// A stored JSON array ('[') or object ('{'): spliced as stored when it is valid JSON of that
// kind, re-read when stored twice-serialised, else the empty one.
void append_stored_json(std::string& out, const std::optional<std::string>& text, char open) {
  if (text) {
    std::string_view stored = trim(*text);
    // The cheap look at the first character comes before the full validation, and it also keeps
    // the wrong kind out: an object stored in the tags column is not spliced but ends as [].
    if (!stored.empty() && stored.front() == open && Json::accept(stored)) {
      out.append(stored);
      return;
    }
    Json value = parse_stored_json(*text, nullptr);
    if (open == '[' ? value.is_array() : value.is_object()) {
      out += dump_json(value);
      return;
    }
  }
  out += open == '[' ? "[]" : "{}";
}

// The contact record's members, from "{" up to (not including) the closing "}".
void append_contact_fields(std::string& out, const store::Row& r, int o) {
  // `o` is the position of the contact's id column in the row, for queries that select other
  // columns first. The object stays open so that append_contact_book can add its own members;
  // contact_json closes it at once.
  out += "{\"id\":";
  append_quoted(out, r.text(o + 0));
  out += ",\"workspaceId\":";
  append_quoted(out, r.text(o + 1));
  out += ",\"arattaiUserId\":";
  append_quoted(out, r.text(o + 2));
  out += ",\"phoneNumber\":";
  append_text_or_null(out, r.optional_text(o + 3));
  out += ",\"name\":";
  append_text_or_null(out, r.optional_text(o + 4));
  out += ",\"avatarUrl\":";
  append_text_or_null(out, r.optional_text(o + 5));
  out += ",\"source\":";
  // A NULL source is reported as DIRECT, and a NULL consent further down as OPTED_IN.
  append_quoted(out, r.optional_text(o + 6).value_or("DIRECT"));
  out += ",\"tags\":";
  append_stored_json(out, r.optional_text(o + 7), '[');
  out += ",\"customAttributes\":";
  append_stored_json(out, r.optional_text(o + 8), '{');
  out += ",\"marketingConsent\":";
  append_quoted(out, r.optional_text(o + 9).value_or("OPTED_IN"));
  out += ",\"optedOutAt\":";
  append_time_or_null(out, r.optional_integer(o + 10));
  out += ",\"optedInAt\":";
  append_time_or_null(out, r.optional_integer(o + 11));
  out += ",\"createdAt\":";
  append_time_or_null(out, r.integer(o + 12));
  out += ",\"updatedAt\":";
  append_time_or_null(out, r.integer(o + 13));
}

// At most four contact books are built at once: each holds the whole book in memory (some 50 MiB
// of text for 100,000 contacts).
class BookBuilderSlot {
 public:
  BookBuilderSlot() {
    // Waits up to 30 seconds for a free slot. When the constructor throws, the destructor does not
    // run, so a slot that was not obtained is not released either.
    if (!slots().try_acquire_for(std::chrono::seconds(30)))
      throw Unavailable("The contact book is busy. Please try again in a moment.");
  }
  ~BookBuilderSlot() { slots().release(); }
  // A copy would release the same slot a second time and let more than four builds run.
  BookBuilderSlot(const BookBuilderSlot&) = delete;
  BookBuilderSlot& operator=(const BookBuilderSlot&) = delete;

 private:
  static std::counting_semaphore<>& slots() {
    // A function-local static is initialised once, even under concurrent first calls, and is
    // shared by the whole process.
    static std::counting_semaphore<> semaphore(4);
    return semaphore;
  }
};

}  // namespace

// Goes through the text form so that a single contact and a contact in the book come from the same
// code and cannot drift apart.
Json contact_json(const store::Row& r, int o) {
  std::string text;
  append_contact_fields(text, r, o);
  text.push_back('}');
  return Json::parse(text);
}

std::optional<Json> find_contact(store::Db& db, std::string_view workspace_id,
                                 std::string_view contact_id) {
  return db.first(
      kContactById, [](const store::Row& r) { return contact_json(r); }, contact_id, workspace_id);
}

void reconcile_consent(store::Db& db, std::string_view workspace_id, int64_t now_seconds) {
  // The check comes first so that a workspace already in step costs one read and opens no
  // transaction.
  if (!db.scalar_int(kConsentOutOfStep, workspace_id).value_or(0)) return;
  store::Transaction tx(db);
  // The two updates touch different contacts, opted in and opted out, so neither undoes the other.
  // One transaction makes both visible together.
  db.execute(kResubscribeOptedIn, workspace_id);
  db.execute(kUnsubscribeOptedOut, workspace_id, now_seconds);
  tx.commit();
}

void append_contact_book(std::string& out, store::Db& db, std::string_view workspace_id,
                         int64_t now_ms) {
  // Taken before anything is collected and held until return, also when an exception leaves the
  // function. Text already appended to `out` stays there on a failure, so the caller must then
  // discard it.
  BookBuilderSlot slot;
  // Memberships are gathered in one query up front, which spares a query per contact. Each value
  // holds finished array items without the brackets, and the book loop adds those.
  std::unordered_map<std::string, std::string> audiences;  // contact id -> JSON array items
  db.each(
      kContactMembershipsSql,
      [&](const store::Row& r) {
        // The lookup creates an empty string for a contact's first membership, which is how the
        // next line knows to leave out the comma.
        std::string& items = audiences[r.text(0)];
        if (!items.empty()) items.push_back(',');
        items += "{\"id\":";
        append_quoted(items, r.text(1));
        items += ",\"listId\":";
        append_quoted(items, r.text(2));
        items += ",\"listName\":";
        append_quoted(items, r.optional_text(3).value_or("Audience List"));
        items += ",\"status\":";
        append_quoted(items, r.optional_text(4).value_or("SUBSCRIBED"));
        items.push_back('}');
      },
      workspace_id);

  out.push_back('[');
  bool first = true;
  db.each(
      kContactBookSql,
      [&](const store::Row& r) {
        if (!first) out.push_back(',');
        first = false;
        append_contact_fields(out, r, 0);
        // Position 14 is the first column after the contact's own 14: conversation id, session
        // expiry, last snippet, last message time.
        auto conversation_id = r.optional_text(14);
        WindowState window = window_state(r.optional_integer(15), now_ms);
        out += ",\"conversationId\":";
        append_text_or_null(out, conversation_id);
        out += ",\"sessionStatus\":\"" + window.status + "\",\"sessionHoursLeft\":";
        out += std::to_string(window.hours_left);
        out += ",\"lastMessage\":";
        append_text_or_null(out, r.optional_text(16));
        out += ",\"lastMessageTime\":";
        append_time_or_null(out, conversation_id ? r.optional_integer(17) : std::nullopt);
        out += ",\"audiences\":[";
        // A contact without memberships has no entry in the map and gets an empty audiences array.
        auto found = audiences.find(r.text(0));
        if (found != audiences.end()) out += found->second;
        out += "]}";
      },
      workspace_id);
  out.push_back(']');
}

CreatedContact create_contact(store::Db& db, std::string_view workspace_id, const Json& body,
                              int64_t now_ms) {
  auto fields = contact_fields(body, false, now_ms);
  if (!fields) throw BadRequest("Missing required contact fields: name, phoneNumber");
  store::Transaction tx(db);
  CreatedContact created;
  // The second member of the result is true for a new contact and false for an existing one that
  // was updated.
  if (auto row = insert_contact(db, workspace_id, *fields, now_ms)) {
    created = {std::move(*row), true};
  } else if (auto updated = db.first(
                 kUpdateCreatedById, [](const store::Row& r) { return contact_json(r); },
                 fields->id, workspace_id, fields->name, fields->phone, dump_json(fields->tags),
                 dump_json(fields->attributes), now_ms / 1000)) {
    created = {std::move(*updated), false};
  } else {
    throw Conflict("A contact with this id or Arattai user id already exists.");
  }
  tx.commit();
  return created;
}

ImportResult import_contacts(store::Db& db, std::string_view workspace_id, const Json& elements,
                             int64_t now_ms) {
  ImportResult result;
  // One transaction covers the whole list, so an exception at one element leaves none of the
  // import committed. Elements without a name or phone are counted and do not stop it.
  store::Transaction tx(db);
  for (const auto& element : elements) {
    auto fields = contact_fields(element, true, now_ms);
    if (!fields) {
      ++result.skipped;
      continue;
    }
    // Inserting comes first and the update by phone is the fallback. If a list holds the same
    // phone twice without ids, the second element collides with the first, updates it, and the
    // contact appears twice in the result.
    if (auto row = insert_contact(db, workspace_id, *fields, now_ms)) {
      result.contacts.push_back(std::move(*row));
      continue;
    }
    bool changed = false;
    db.each(
        kUpdateImportedByPhone,
        [&](const store::Row& r) {
          result.contacts.push_back(contact_json(r));
          changed = true;
        },
        workspace_id, fields->phone, fields->name, dump_json(fields->tags),
        dump_json(fields->attributes), now_ms / 1000);
    // The insert collided but no contact here has exactly this phone text, for instance when the
    // id is held by a contact with another number.
    if (!changed) ++result.skipped;
  }
  tx.commit();
  return result;
}

std::optional<Json> update_contact(store::Db& db, std::string_view workspace_id,
                                   std::string_view id, const Json& body, int64_t now_seconds) {
  // Every field is checked before the transaction opens, so a bad value changes nothing.
  SentText name = sent_text(body, "name");
  SentText phone = sent_text(body, "phoneNumber");
  SentText avatar = sent_text(body, "avatarUrl");

  bool tags_sent = body.contains("tags");
  Json tags = Json::array();
  if (tags_sent) {
    auto list = text_list(body["tags"]);
    // A null list is refused here, unlike customAttributes, where null resets the stored
    // attributes to {}.
    if (!list) throw BadRequest("tags must be a list of texts");
    tags = *list;
  }
  bool attributes_sent = body.contains("customAttributes");
  Json attributes = Json::object();
  if (attributes_sent && !body["customAttributes"].is_null()) {
    if (!body["customAttributes"].is_object())
      throw BadRequest("customAttributes must be an object");
    attributes = body["customAttributes"];
  }
  std::optional<std::string> consent;
  // A null consent counts as not sent. Case and surrounding blanks are forgiven: " opted_in " is
  // accepted as OPTED_IN.
  if (body.contains("marketingConsent") && !body["marketingConsent"].is_null()) {
    auto value = json_string(body, "marketingConsent");
    std::string upper = value ? to_upper(trim(*value)) : "";
    if (upper != "OPTED_IN" && upper != "OPTED_OUT")
      throw BadRequest("marketingConsent must be OPTED_IN or OPTED_OUT");
    consent = upper;
  }

  store::Transaction tx(db);
  // The arguments follow the flag and value pairs of kUpdateContact, so their order matters. With
  // no consent sent, parameter 13 is NULL, its comparisons are not true, and the consent with both
  // its dates stays as stored.
  auto updated = db.first(
      kUpdateContact, [](const store::Row& r) { return contact_json(r); }, id, workspace_id,
      name.present, name.value, phone.present, phone.value, tags_sent, dump_json(tags),
      attributes_sent, dump_json(attributes), avatar.present, avatar.value, consent, now_seconds);
  // No such contact in this workspace; the transaction ends without a commit.
  if (!updated) return std::nullopt;
  if (consent) {
    // A store error while changing the memberships is only logged, and the contact's own update is
    // still committed. The mismatch this leaves is what reconcile_consent looks for and repairs.
    try {
      if (*consent == "OPTED_IN") {
        db.execute(kSubscribeContact, workspace_id, id);
      } else {
        db.execute(kUnsubscribeContact, workspace_id, id, now_seconds);
      }
    } catch (const store::Error& e) {
      log::warn(std::string("[Contact Consent Memberships Warning]: ") + e.what());
    }
  }
  tx.commit();
  return updated;
}

// True when a row was removed; an id from another workspace matches nothing and gives false.
bool delete_contact(store::Db& db, std::string_view workspace_id, std::string_view id) {
  return db.execute(kDeleteContact, id, workspace_id) > 0;
}

}  // namespace vornic::messaging
