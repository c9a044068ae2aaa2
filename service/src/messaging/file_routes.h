#pragma once
// POST /api/upload (a signed-in member stores a file for the workspace) and GET
// /api/files/{path...} (the file at its public address).
#include "http/context.h"
#include "http/response.h"

namespace vornic::messaging {

http::Response post_upload(http::Context& ctx);
http::Response get_file(http::Context& ctx);

}  // namespace vornic::messaging
