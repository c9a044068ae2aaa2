/*
 * Each handler takes the request context by reference and returns a whole response by value;
 * credentials and numbers come as get and post pairs, the OAuth steps as three calls.
 */
#pragma once
// HTTP handlers of the Arattai channel connection.
#include "http/context.h"
#include "http/response.h"

namespace vornic::arattai {

http::Response get_credentials(http::Context& ctx);
http::Response post_credentials(http::Context& ctx);
http::Response get_oauth_authorize(http::Context& ctx);
http::Response post_oauth_token(http::Context& ctx);
http::Response get_oauth_callback(http::Context& ctx);
http::Response post_verify(http::Context& ctx);
http::Response get_numbers(http::Context& ctx);
http::Response post_numbers(http::Context& ctx);

}  // namespace vornic::arattai
