#pragma once
// /api/webhooks/arattai/{eventGroup}: Arattai's handshakes and events, and the diagnostic
// listing for the platform administrator.
#include "http/context.h"
#include "http/response.h"

namespace vornic::messaging {

http::Response options_arattai_webhook(http::Context& ctx);
http::Response head_arattai_webhook(http::Context& ctx);
http::Response get_arattai_webhook(http::Context& ctx);
http::Response post_arattai_webhook(http::Context& ctx);

}  // namespace vornic::messaging
