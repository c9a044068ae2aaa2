#pragma once
// JSON values as the service reads and writes them.
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace vornic {

using Json = nlohmann::json;

// Parses a request body; a missing, unparsable or non-object body becomes an empty object.
Json parse_body_lenient(std::string_view body);

// Parses stored JSON text; anything unparsable yields `fallback`. Text that holds a JSON string
// which itself contains JSON (stored twice-serialised) is parsed once more.
Json parse_stored_json(std::string_view text, Json fallback = nullptr);

// Serialises for storage or answers; invalid UTF-8 is replaced rather than thrown on.
std::string dump_json(const Json& value);

// Field readers that never throw: each yields nothing when the field is absent or of another type.
std::optional<std::string> json_string(const Json& object, std::string_view key);
std::optional<int64_t> json_int(const Json& object, std::string_view key);
std::optional<double> json_number(const Json& object, std::string_view key);
std::optional<bool> json_bool(const Json& object, std::string_view key);
// A string field trimmed; empty when absent, not a string, or blank.
std::string json_trimmed(const Json& object, std::string_view key);

}  // namespace vornic
