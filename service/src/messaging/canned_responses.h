#pragma once
// Canned responses: a workspace's saved replies, reached in the composer by a shortcut. A
// workspace with none gets a starter set written from its brand profile.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace vornic::store {
class Db;
}  // namespace vornic::store

namespace vornic::messaging {

struct BrandFacts {
  std::string business_name;  // empty: "our team"
  std::string website;
  std::string support_email;
  std::string support_phone;
  std::string bio;
};

struct StarterResponse {
  std::string shortcut;
  std::string title;
  std::string message;
};

// The four starters (welcome, about, contact, hours) for a brand.
std::vector<StarterResponse> starter_responses(const BrandFacts& brand);

// The workspace's responses, newest first. When it has none the starter set is written first;
// concurrent first reads write it once (a uniqueness rule on the starters' ids and shortcuts).
Json list_canned_responses(store::Db& db, std::string_view workspace_id, int64_t now_ms);

// Stores a response from a request body; throws BadRequest for a blank shortcut or title.
Json create_canned_response(store::Db& db, std::string_view workspace_id, const Json& body,
                            int64_t now_ms);

// False when the workspace has no such response.
bool delete_canned_response(store::Db& db, std::string_view workspace_id, std::string_view id);

}  // namespace vornic::messaging
