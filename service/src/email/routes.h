#pragma once
// The platform administrator's e-mail routes: the stored templates and test sends.
#include "http/context.h"
#include "http/response.h"

namespace vornic::email {

http::Response get_templates(http::Context& context);
http::Response post_template(http::Context& context);
http::Response post_send_test(http::Context& context);

}  // namespace vornic::email
