/*
 * Wraps the JSON library so that bad input turns into a default or an empty optional instead of an
 * exception. The two parsers handle whole texts, and the field readers then pick typed values out
 * of the result, checking the container and the type before they convert.
 */
#include "core/json.h"

#include "core/text.h"

namespace vornic {

Json parse_body_lenient(std::string_view body) {
  // The last argument turns exceptions off; a syntax error then yields a discarded value, which
  // has to be tested before use.
  Json parsed = Json::parse(body.begin(), body.end(), nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return Json::object();
  return parsed;
}

Json parse_stored_json(std::string_view text, Json fallback) {
  if (text.empty()) return fallback;
  Json parsed = Json::parse(text.begin(), text.end(), nullptr, false);
  if (parsed.is_discarded()) return fallback;
  if (parsed.is_string()) {
    const auto& inner = parsed.get_ref<const std::string&>();
    Json again = Json::parse(inner, nullptr, false);
    // Only an inner object or array replaces the outer string. A stored "5" in quotes stays a
    // string, and a stored null is returned as null, not as the fallback.
    if (!again.is_discarded() && (again.is_object() || again.is_array())) return again;
  }
  return parsed;
}

std::string dump_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<std::string> json_string(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

std::optional<int64_t> json_int(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  if (it->is_number_integer()) return it->get<int64_t>();
  // The fraction is cut off towards zero: 2.9 becomes 2 and -2.9 becomes -2.
  if (it->is_number_float()) return static_cast<int64_t>(it->get<double>());
  return std::nullopt;
}

std::optional<double> json_number(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<double>();
}

std::optional<bool> json_bool(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  auto it = object.find(key);
  // There is no coercion: 1 or the string "true" yields nothing.
  if (it == object.end() || !it->is_boolean()) return std::nullopt;
  return it->get<bool>();
}

std::string json_trimmed(const Json& object, std::string_view key) {
  auto value = json_string(object, key);
  return value ? std::string(trim(*value)) : std::string();
}

}  // namespace vornic
