#pragma once
// The typed errors that code throws on purpose. Each carries the sentence for the caller; the
// route boundary (http/router.cpp) turns them into the JSON failure body. `detail` goes to the
// log only.
#include <stdexcept>
#include <string>

#include "core/json.h"

namespace vornic {

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, std::string sentence, std::string code = {}, std::string detail = {})
      : std::runtime_error(sentence),
        status(status),
        sentence(std::move(sentence)),
        code(std::move(code)),
        detail(std::move(detail)) {}

  // Extra keys for the failure body (for example `requiresScopeReconnect`).
  ApiError& with(const std::string& key, Json value) {
    extra[key] = std::move(value);
    return *this;
  }

  int status;
  std::string sentence;
  std::string code;
  std::string detail;
  Json extra = Json::object();
  // Routes whose failures carry no `success` key (a few token routes) set this.
  bool omit_success = false;
};

struct BadRequest : ApiError {
  explicit BadRequest(std::string sentence, std::string code = {})
      : ApiError(400, std::move(sentence), std::move(code)) {}
};
struct Unauthorized : ApiError {
  explicit Unauthorized(std::string sentence, std::string code = {})
      : ApiError(401, std::move(sentence), std::move(code)) {}
};
struct Forbidden : ApiError {
  explicit Forbidden(std::string sentence, std::string code = {})
      : ApiError(403, std::move(sentence), std::move(code)) {}
};
// The one error kind of workspace isolation: always 403 with code RLS_VIOLATION.
struct RLSForbiddenError : ApiError {
  explicit RLSForbiddenError(
      std::string message =
          "Access denied by Row-Level Security: resource does not belong to your workspace")
      : ApiError(
            403,
            message.empty() ? "Forbidden: tenant access boundary violation" : std::move(message),
            "RLS_VIOLATION") {}
};
struct NotFound : ApiError {
  explicit NotFound(std::string sentence, std::string code = {})
      : ApiError(404, std::move(sentence), std::move(code)) {}
};
struct Conflict : ApiError {
  explicit Conflict(std::string sentence, std::string code = {})
      : ApiError(409, std::move(sentence), std::move(code)) {}
};
struct TooManyRequests : ApiError {
  explicit TooManyRequests(std::string sentence)
      : ApiError(429, std::move(sentence), "RATE_LIMITED") {}
};
// An outside service the route depends on failed.
struct PeerFailed : ApiError {
  explicit PeerFailed(std::string sentence, std::string detail = {})
      : ApiError(502, std::move(sentence), {}, std::move(detail)) {}
};
// The maintenance gate refused, or a required facility is missing.
struct Unavailable : ApiError {
  explicit Unavailable(std::string sentence, std::string detail = {})
      : ApiError(503, std::move(sentence), {}, std::move(detail)) {}
};
// An expected failure answered 500 with the route's own sentence; `detail` is logged.
struct ServerError : ApiError {
  explicit ServerError(std::string sentence, std::string detail = {})
      : ApiError(500, std::move(sentence), {}, std::move(detail)) {}
};

}  // namespace vornic
