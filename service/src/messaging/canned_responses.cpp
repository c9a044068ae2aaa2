/*
 * Lists, creates and deletes a workspace's saved replies, and fills an empty workspace with four
 * starters worded from its brand profile. Listing drives the starters: if no row exists, the brand
 * facts are read, turned into texts and inserted in one transaction, and then the normal query
 * runs. Rows from the list and from an insert pass through the same mapping to JSON, so both
 * queries must return the same columns in the same order. Times come in as milliseconds and are
 * stored as seconds.
 */
#include "messaging/canned_responses.h"

#include "core/errors.h"
#include "core/ids.h"
#include "core/text.h"
#include "core/time.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// The id breaks ties between rows of the same second. The starters share both their time and their
// id prefix, so they sort by shortcut, descending: welcome, hours, contact, about.
constexpr const char* kList =
    "SELECT id, workspace_id, shortcut, title, message, type, metadata, created_at "
    "FROM canned_responses WHERE workspace_id = ?1 ORDER BY created_at DESC, id DESC";

constexpr const char* kHasAny =
    "SELECT EXISTS (SELECT 1 FROM canned_responses WHERE workspace_id = ?1)";

constexpr const char* kBrand =
    "SELECT business_name, website_url, support_email, support_phone, bio "
    "FROM brand_profiles WHERE workspace_id = ?1";

// The starters' uniqueness rule (idx_canned_responses_starter) makes a second writer a no-op.
constexpr const char* kInsertStarter =
    "INSERT INTO canned_responses (id, workspace_id, shortcut, title, message, type, metadata, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, 'TEXT', NULL, ?6) ON CONFLICT DO NOTHING";

constexpr const char* kInsert =
    "INSERT INTO canned_responses (id, workspace_id, shortcut, title, message, type, metadata, "
    "created_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) "
    "RETURNING id, workspace_id, shortcut, title, message, type, metadata, created_at";

constexpr const char* kDelete = "DELETE FROM canned_responses WHERE id = ?1 AND workspace_id = ?2";

// Reads columns by position, so the SELECT in kList and the RETURNING list in kInsert must keep
// this order. SQL NULL metadata becomes JSON null; the raw text is passed as the fallback for
// metadata that does not parse.
Json canned_json(const store::Row& r) {
  Json metadata = nullptr;
  if (auto text = r.optional_text(6)) metadata = parse_stored_json(*text, Json(*text));
  return Json{{"id", r.text(0)},       {"workspaceId", r.text(1)},
              {"shortcut", r.text(2)}, {"title", r.text(3)},
              {"message", r.text(4)},  {"type", r.text(5)},
              {"metadata", metadata},  {"createdAt", iso_from_seconds(r.integer(7))}};
}

BrandFacts brand_facts(store::Db& db, std::string_view workspace_id) {
  return db
      .first(
          kBrand,
          [](const store::Row& r) {
            // NULL columns and blank texts both become empty strings, the form starter_responses
            // tests for. A workspace without a brand profile gets five empty facts and so the
            // generic wording.
            auto text = [&](int i) { return std::string(trim(r.optional_text(i).value_or(""))); };
            return BrandFacts{text(0), text(1), text(2), text(3), text(4)};
          },
          workspace_id)
      .value_or(BrandFacts{});
}

void write_starters(store::Db& db, std::string_view workspace_id, int64_t now_ms) {
  store::Transaction tx(db);
  // Another reader may have written them while this one waited for the write lock.
  if (db.scalar_int(kHasAny, workspace_id).value_or(0)) return;
  // The shortcut completes the id: at 1700000000000 the first starter is
  // can_1700000000000_welcome, stored with created_at 1700000000.
  std::string prefix = "can_" + std::to_string(now_ms) + "_";
  for (const auto& s : starter_responses(brand_facts(db, workspace_id))) {
    db.execute(kInsertStarter, prefix + s.shortcut, workspace_id, s.shortcut, s.title, s.message,
               now_ms / 1000);
  }
  tx.commit();
}

}  // namespace

std::vector<StarterResponse> starter_responses(const BrandFacts& b) {
  const std::string n = b.business_name.empty() ? "our team" : b.business_name;
  std::string about;
  if (!b.bio.empty()) {
    about = b.bio + (b.website.empty() ? "" : " Learn more: " + b.website);
  } else {
    about = n + " is dedicated to building scalable, high-performance customer solutions." +
            (b.website.empty() ? "" : " Visit us at " + b.website);
  }
  // With neither email nor phone this reads "You can reach our official team directly at our
  // support desk."; a phone number is added before the full stop.
  std::string contact =
      "You can reach our official team directly at " +
      (b.support_email.empty() ? std::string("our support desk") : b.support_email) +
      (b.support_phone.empty() ? "" : " or by phone at " + b.support_phone) + ".";
  return {
      {"welcome", "Welcome & Greeting (" + n + ")",
       "Hello! Thank you for contacting " + n + ". How can we assist you with your inquiry today?"},
      {"about", "About " + n, about},
      {"contact", "Official Contact & Support", contact},
      {"hours", "Business Operating Hours",
       "Our live desk is active Monday through Friday, 09:00 to 18:00 IST. We will attend to "
       "your inquiry shortly."},
  };
}

Json list_canned_responses(store::Db& db, std::string_view workspace_id, int64_t now_ms) {
  // This check runs outside a transaction, so a workspace that has responses is read without
  // entering write_starters. The test is for any row at all, so deleting the last response brings
  // the starters back on the next listing.
  if (!db.scalar_int(kHasAny, workspace_id).value_or(0)) write_starters(db, workspace_id, now_ms);
  Json responses = Json::array();
  db.each(
      kList, [&](const store::Row& r) { responses.push_back(canned_json(r)); }, workspace_id);
  return responses;
}

Json create_canned_response(store::Db& db, std::string_view workspace_id, const Json& body,
                            int64_t now_ms) {
  std::string shortcut = json_trimmed(body, "shortcut");
  // Leading slashes are dropped, then blanks, then case: "//Hello" and "/ hello" both become
  // "hello". A shortcut made of slashes alone finds no other character, becomes empty and is
  // refused below.
  size_t slashes = shortcut.find_first_not_of('/');
  shortcut = to_lower(trim(slashes == std::string::npos ? "" : shortcut.substr(slashes)));
  std::string title = json_trimmed(body, "title");
  if (shortcut.empty() || title.empty())
    throw BadRequest("Shortcut keyword and title are required");
  std::string message = json_trimmed(body, "message");
  // The type is upper-cased and defaults to TEXT; it is not checked against a list of known types.
  std::string type = to_upper(json_trimmed(body, "type"));
  if (type.empty()) type = "TEXT";
  std::optional<std::string> metadata;
  // A string is stored as sent and other JSON values in serialised form. Absent and null both
  // become SQL NULL.
  if (auto it = body.find("metadata"); it != body.end() && !it->is_null()) {
    metadata = it->is_string() ? it->get<std::string>() : dump_json(*it);
  }
  std::string id = ids::timed("can_", now_ms, 4);
  // RETURNING hands back the stored row, so the caller sees the same record shape as in the list.
  return *db.first(kInsert, canned_json, id, workspace_id, shortcut, title, message, type, metadata,
                   now_ms / 1000);
}

// The workspace is part of the condition, so an id of another workspace counts as not found.
bool delete_canned_response(store::Db& db, std::string_view workspace_id, std::string_view id) {
  return db.execute(kDelete, id, workspace_id) > 0;
}

}  // namespace vornic::messaging
