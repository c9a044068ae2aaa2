#pragma once
#include "core/errors.h"
#include "http/context.h"
#include "http/response.h"
#include "http/router.h"

namespace vornic::http {

// Answers one request: the trailing-slash redirect, the route's method (HEAD from GET, OPTIONS,
// 405), the error boundary, and static files for every path outside the service's prefixes.
// Request::params is filled from the match.
Response dispatch(const Router& router, Context& context, Request& request);

// The JSON failure body of a typed error: success false, error, code when set, extra keys.
Response error_response(const ApiError& error);

}  // namespace vornic::http
