#pragma once
#include "http/context.h"
#include "http/response.h"

namespace vornic::site {

// GET /api/health: the service is up and its store answers.
http::Response get_health(http::Context& context);

}  // namespace vornic::site
