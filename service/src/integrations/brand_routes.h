#pragma once
// HTTP handlers of the brand profile: read, save (with the push to Arattai) and the pull.
#include "http/context.h"
#include "http/response.h"

namespace vornic::integrations {

http::Response get_brand(http::Context& ctx);
http::Response put_brand(http::Context& ctx);
http::Response post_brand_sync(http::Context& ctx);

}  // namespace vornic::integrations
