/*
 * Builds JSON answers, with both envelopes passing through json_response.
 */
#include "http/json_response.h"

namespace vornic::http {

Response json_response(const Json& body, int status) {
  Response r;
  r.status = status;
  r.body = dump_json(body);
  return r;
}

Response ok(Json fields, int status) {
  Json body = Json::object();
  body["success"] = true;
  // Fields that are not an object are dropped; a `success` key among them replaces the true set
  // above.
  if (fields.is_object()) {
    for (auto& [key, value] : fields.items()) body[key] = std::move(value);
  }
  return json_response(body, status);
}

Response failure(int status, std::string_view sentence) {
  return json_response(Json{{"success", false}, {"error", sentence}}, status);
}

}  // namespace vornic::http
