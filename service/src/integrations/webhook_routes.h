#pragma once
// HTTP handlers of the tenant webhook endpoints.
#include "http/context.h"
#include "http/response.h"

namespace vornic::integrations {

http::Response get_tenant_webhooks(http::Context& ctx);
http::Response post_tenant_webhook(http::Context& ctx);
http::Response delete_tenant_webhook(http::Context& ctx);
http::Response post_tenant_webhook_test(http::Context& ctx);

}  // namespace vornic::integrations
