// Serves the embedded console to the web view from the host's own origin, vornic://localhost.
#pragma once

#include <webkit2/webkit2.h>

#include "content_table.h"

namespace vornic::desktop {

// Registers the scheme as secure (so its pages are a secure context) and CORS-enabled, and
// answers its requests from `table` by the lookup rules. `table` outlives `context`.
void register_content_scheme(WebKitWebContext* context, const ContentTable& table);

}  // namespace vornic::desktop
