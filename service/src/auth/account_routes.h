#pragma once
// Routes of the signed-in user's own account: registration, sign-in and sign-out, the profile,
// password reset and account closure.
#include "http/context.h"
#include "http/response.h"

namespace vornic::auth {

http::Response post_register(http::Context& context);
http::Response post_login(http::Context& context);
http::Response post_logout(http::Context& context);
http::Response get_me(http::Context& context);
http::Response put_me(http::Context& context);
http::Response post_forgot_password(http::Context& context);
http::Response post_reset_password(http::Context& context);
http::Response post_delete_account(http::Context& context);

}  // namespace vornic::auth
