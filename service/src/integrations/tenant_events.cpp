#include "integrations/tenant_events.h"

#include "core/log.h"

namespace vornic::integrations {

void dispatch_tenant_event(http::Context& context, std::string_view workspace_id,
                           std::string_view event, const Json& data) {
  log::info("[Tenant Webhooks]: event " + std::string(event) + " raised for workspace " +
            std::string(workspace_id));
}

}  // namespace vornic::integrations
