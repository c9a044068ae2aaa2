#pragma once
// The inbox's HTTP handlers: conversations and their histories, contacts, the send route and
// canned responses. Each reads the request, calls the domain function and shapes the answer.
#include "http/context.h"
#include "http/response.h"

namespace vornic::messaging {

http::Response get_conversations(http::Context& ctx);
http::Response post_conversations(http::Context& ctx);
http::Response patch_conversations(http::Context& ctx);
http::Response get_conversation_messages(http::Context& ctx);

http::Response get_contacts(http::Context& ctx);
http::Response post_contacts(http::Context& ctx);
http::Response put_contacts(http::Context& ctx);
http::Response delete_contacts(http::Context& ctx);

http::Response post_messages_send(http::Context& ctx);

http::Response get_canned_responses(http::Context& ctx);
http::Response post_canned_responses(http::Context& ctx);
http::Response delete_canned_responses(http::Context& ctx);

}  // namespace vornic::messaging
