#pragma once
#include "core/json.h"
#include "http/response.h"

namespace vornic::http {

// A JSON answer; `status` 200 unless given.
Response json_response(const Json& body, int status = 200);
// {"success": true, ...fields}.
Response ok(Json fields = Json::object(), int status = 200);
// {"success": false, "error": sentence}.
Response failure(int status, std::string_view sentence);

}  // namespace vornic::http
