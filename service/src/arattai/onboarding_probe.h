#pragma once
// The onboarding probe: typed keys checked against Arattai before they are saved.
#include <string_view>

#include "core/json.h"

namespace vornic::http {
struct Context;
}

namespace vornic::arattai {

struct ProbeAnswer {
  int status = 200;
  Json body;  // the whole answer, `success` included
};

// Runs the probe for the workspace with the request's fields (phoneNumber, appId, appSecret,
// sharedSecret or webhookSecret, skipVerification, saveWithoutProbe). Throws only for failures
// the route answers itself (a save that could not be written, a missing setting).
ProbeAnswer run_onboarding_probe(http::Context& context, std::string_view workspace_id,
                                 const Json& fields);

}  // namespace vornic::arattai
