/*
 * Turns inbox requests into calls on the domain functions and turns what they return or throw into
 * JSON answers. Each handler settles the session first, so a caller without access is refused
 * before the body or query is looked at, and the workspace handed on comes from that session.
 * Required ids and body shape are checked next. The store work then runs inside `answering`, which
 * gives unexpected failures a fixed sentence while typed refusals such as a 404 keep their own.
 * Handlers hold no state between requests.
 */
#include "messaging/inbox_routes.h"

#include "auth/session.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/text.h"
#include "http/json_response.h"
#include "integrations/tenant_events.h"
#include "messaging/canned_responses.h"
#include "messaging/contacts.h"
#include "messaging/conversations.h"
#include "messaging/messages.h"
#include "messaging/outbound.h"
#include "messaging/paging.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

// Runs `fn`; an unexpected failure is answered 500 with `sentence` and the `extra` keys (the empty
// list a listing route still returns, which typed 5xx failures carry too). Typed errors pass
// through, and so do store failures that name a missing table or column, which the route
// boundary repairs and retries.
template <typename Fn>
http::Response answering(std::string_view sentence, const Json& extra, Fn&& fn) {
  // Builds the 500 for both untyped catch branches. The caller's sentence and the failure's own
  // text go in as separate arguments, and the extra keys are added so that a client reading a list
  // still finds one.
  auto fail = [&](const char* what) {
    ServerError error{std::string(sentence), what};
    for (const auto& [key, value] : extra.items()) error.with(key, value);
    return error;
  };
  try {
    return fn();
  } catch (ApiError& e) {
    // The exception is caught by non-const reference, so the keys are added to the very object
    // that `throw;` passes on. Errors below 500 leave unchanged, without the empty list.
    if (e.status >= 500) {
      for (const auto& [key, value] : extra.items()) e.with(key, value);
    }
    throw;
  } catch (const store::Error& e) {
    // This must be tested before the error is wrapped: once it became a ServerError, the route
    // boundary could no longer recognise the missing schema and retry.
    if (e.is_missing_schema()) throw;
    throw fail(e.what());
  } catch (const std::exception& e) {
    throw fail(e.what());
  }
}

// The body as a JSON object; anything else is refused with `sentence`.
Json object_body(const http::Context& ctx, const char* sentence = "Invalid JSON body") {
  // With exceptions switched off, malformed or empty text comes back as a discarded value, so one
  // test refuses it together with valid JSON that is not an object, such as `[]` or `3`.
  Json body = Json::parse(ctx.request.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw BadRequest(sentence);
  return body;
}

// Resolves the session and yields the workspace id it may use. The empty second argument means no
// workspace is requested by name.
std::string session_workspace(http::Context& ctx) {
  return auth::assert_workspace_access(auth::resolve_session(ctx), "");
}

}  // namespace

// --- conversations ---------------------------------------------------------------------------

http::Response get_conversations(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  return answering("Unable to retrieve conversations at this time.",
                   {{"conversations", Json::array()}}, [&] {
                     // The query keeps the limit and offset after `page_limit` and `page_offset`
                     // have read them, and the answer reports these values rather than the raw
                     // query text.
                     ConversationListQuery query{ctx.request.query_param("status"),
                                                 page_limit(ctx.request.query_param("limit")),
                                                 page_offset(ctx.request.query_param("offset"))};
                     Json conversations = list_conversations(ctx.db, session.workspaceId, query);
                     // A full page counts as a sign of more: with a limit of 50, 50 rows give true
                     // and 49 give false. When the total is an exact multiple of the limit, the
                     // last full page still says true and the next one is empty. The size must be
                     // read before the list is moved into the answer.
                     bool has_more = static_cast<int64_t>(conversations.size()) == query.limit;
                     return http::ok({{"conversations", std::move(conversations)},
                                      {"hasMore", has_more},
                                      {"limit", query.limit},
                                      {"offset", query.offset}});
                   });
}

http::Response post_conversations(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  Json body = object_body(ctx);
  return answering("Unable to create conversation at this time.", Json::object(), [&] {
    // All three fields are passed on as trimmed text, and the choice between them is left to
    // `start_conversation`. Its `is_existing` flag tells the client whether it got a conversation
    // that was already there.
    StartConversation request{json_trimmed(body, "contactId"), json_trimmed(body, "phoneNumber"),
                              json_trimmed(body, "customerName")};
    auto started = start_conversation(ctx.db, session.workspaceId, request, ctx.now_ms());
    return http::ok(
        {{"conversation", std::move(started.conversation)}, {"isExisting", started.is_existing}});
  });
}

// Applies a partial change: a key that is absent from the body leaves its field out of both the
// change and the answer. The answer is built from the request while it is validated, and is sent
// only once the update has found the conversation.
http::Response patch_conversations(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  Json body = object_body(ctx);
  std::string id = json_trimmed(body, "conversationId");
  if (id.empty()) throw BadRequest("Missing conversationId");
  ConversationChange change;
  Json answer = {{"conversationId", id}};
  // A null or empty status counts as not given, while a number or an object is refused. The text
  // is passed on untrimmed.
  if (auto it = body.find("status"); it != body.end() && !it->is_null()) {
    if (!it->is_string()) throw BadRequest("status must be a text");
    if (!it->get_ref<const std::string&>().empty()) {
      change.status = it->get<std::string>();
      answer["status"] = *change.status;
    }
  }
  if (auto it = body.find("assignedUserId"); it != body.end()) {
    if (!it->is_null() && !it->is_string()) throw BadRequest("assignedUserId must be a text");
    // Presence of the key is recorded apart from its value, because null and blank text also ask
    // for a change. `{"assignedUserId": null}` and `"  "` both set this flag with no assignee and
    // are answered with null; leaving the key out keeps the flag false.
    change.set_assignee = true;
    if (it->is_string() && !trim(it->get_ref<const std::string&>()).empty())
      change.assignee = std::string(trim(it->get_ref<const std::string&>()));
    answer["assignedUserId"] = change.assignee ? Json(*change.assignee) : Json(nullptr);
  }
  return answering("Unable to update conversation.", Json::object(), [&] {
    if (!update_conversation(ctx.db, session.workspaceId, id, change))
      throw NotFound("Conversation not found");
    return http::ok(answer);
  });
}

http::Response get_conversation_messages(http::Context& ctx) {
  // The conversation's own workspace decides; a `workspaceId` in the query is not needed.
  std::string workspace_id = session_workspace(ctx);
  // Serves twice: as the keys added to a 5xx answer and as the base of the answer for a
  // conversation that is not found.
  Json empty = {{"messages", Json::array()}, {"hasMore", false}};
  return answering("Unable to retrieve conversation messages at this time.", empty, [&] {
    std::string id = ctx.request.param("id");
    // Another workspace's conversation reads exactly like one that does not exist.
    auto conversation = find_conversation(ctx.db, workspace_id, id);
    if (!conversation) {
      Json answer = empty;
      answer["nextCursor"] = nullptr;
      return http::ok(answer);
    }
    HistoryQuery query;
    query.limit = page_limit(ctx.request.query_param("limit"));
    // Both cursor parts are handed on. `read_history` prefers the id and falls back on the instant
    // when the id names no message of this conversation.
    query.before_ms = cursor_instant_ms(ctx.request.query_param("before"));
    query.before_id = std::string(trim(ctx.request.query_param("beforeId")));
    HistoryPage page = read_history(ctx.db, workspace_id, id, query);
    // The reset has its own try block because the history has already been read: a failure here
    // costs a log line, not the page. Without it, the outer handler would turn the failure into a
    // 500.
    try {
      // Only a counter above zero takes the store's write lock.
      if ((*conversation)["unreadCount"].get<int64_t>() != 0)
        clear_unread(ctx.db, workspace_id, id);
    } catch (const std::exception& e) {
      log::warn(std::string("[Conversation Unread Reset Warning]: ") + e.what());
    }
    return http::ok({{"messages", std::move(page.messages)},
                     {"hasMore", page.has_more},
                     {"nextCursor", std::move(page.next_cursor)}});
  });
}

// --- contacts --------------------------------------------------------------------------------

http::Response get_contacts(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  return answering("Unable to retrieve contacts at this time.", {{"contacts", Json::array()}}, [&] {
    // Reconciling comes before the contacts are read, so the list is built after any change it
    // makes. If it fails, the list is still answered.
    try {
      reconcile_consent(ctx.db, session.workspaceId, ctx.now_seconds());
    } catch (const std::exception& e) {
      log::warn(std::string("[Contact Consent Reconcile Warning]: ") + e.what());
    }
    http::Response answer;
    // The JSON text is assembled by hand so that the contact book is appended straight into the
    // body. `append_contact_book` must add exactly one complete JSON value, since only the closing
    // brace follows. If it throws, the half-written local answer is dropped and `answering`
    // reports the failure.
    answer.body = "{\"success\":true,\"contacts\":";
    append_contact_book(answer.body, ctx.db, session.workspaceId, ctx.now_ms());
    answer.body.push_back('}');
    return answer;
  });
}

http::Response post_contacts(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  // Checked ahead of the parser so that a blank body gets its own message instead of "Invalid JSON
  // body".
  if (trim(ctx.request.body).empty()) throw BadRequest("Missing request body");
  Json body = object_body(ctx);
  return answering("Unable to create contact.", Json::object(), [&] {
    // An array under `contacts` selects the import. With the key absent or holding something else,
    // the whole body is taken as one contact.
    if (auto list = body.find("contacts"); list != body.end() && list->is_array()) {
      ImportResult result = import_contacts(ctx.db, session.workspaceId, *list, ctx.now_ms());
      // Counted before the list is moved into the answer. `skipped` is reported separately and is
      // not part of this count.
      int64_t count = static_cast<int64_t>(result.contacts.size());
      return http::ok({{"count", count},
                       {"skipped", result.skipped},
                       {"contacts", std::move(result.contacts)}});
    }
    CreatedContact created = create_contact(ctx.db, session.workspaceId, body, ctx.now_ms());
    // The event has to be dispatched before the contact is moved into the answer below, or it
    // would carry an emptied value.
    integrations::dispatch_tenant_event(ctx, session.workspaceId, "contact.created",
                                        created.contact);
    return http::ok({{"contact", std::move(created.contact)}});
  });
}

http::Response put_contacts(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  Json body = object_body(ctx);
  std::string id = json_trimmed(body, "id");
  if (id.empty()) throw BadRequest("Missing contact ID");
  return answering("Unable to update contact.", Json::object(), [&] {
    auto updated = update_contact(ctx.db, session.workspaceId, id, body, ctx.now_seconds());
    if (!updated) throw NotFound("Contact not found");
    // The event takes five fields from the updated record, not from the request body, so it also
    // carries values the request did not mention. The HTTP answer itself returns no contact.
    Json event = {{"id", (*updated)["id"]},
                  {"name", (*updated)["name"]},
                  {"phoneNumber", (*updated)["phoneNumber"]},
                  {"tags", (*updated)["tags"]},
                  {"customAttributes", (*updated)["customAttributes"]}};
    integrations::dispatch_tenant_event(ctx, session.workspaceId, "contact.updated", event);
    return http::ok();
  });
}

http::Response delete_contacts(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  std::string id(trim(ctx.request.query_param("id")));
  if (id.empty()) throw BadRequest("Missing contact id");
  return answering("Unable to delete contact.", Json::object(), [&] {
    // A false result means there was nothing to delete, so repeating a successful delete is
    // answered 404.
    if (!delete_contact(ctx.db, session.workspaceId, id)) throw NotFound("Contact not found");
    return http::ok();
  });
}

// --- sending ---------------------------------------------------------------------------------

http::Response post_messages_send(http::Context& ctx) {
  // The conversation's own workspace decides; the body's `workspaceId` is accepted, not needed.
  auto session = auth::resolve_session(ctx);
  // The check runs before the body is parsed, so a caller without access learns nothing about the
  // validity of the body.
  auth::assert_workspace_access(session, "");
  Json body = object_body(ctx);
  return answering("Unable to dispatch message at this time. Please try again.", Json::object(),
                   [&] {
                     SendOutcome outcome = send_message(ctx, *session, body);
                     // The outcome brings its own status, so a send can end in something other
                     // than 200 without an exception, and `answering` leaves such an answer as it
                     // is.
                     return http::json_response(outcome.body, outcome.status);
                   });
}

// --- canned responses ------------------------------------------------------------------------

http::Response get_canned_responses(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  return answering(
      "Unable to retrieve canned responses at this time.", {{"cannedResponses", Json::array()}},
      [&] {
        return http::ok({{"cannedResponses",
                          list_canned_responses(ctx.db, session.workspaceId, ctx.now_ms())}});
      });
}

http::Response post_canned_responses(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  Json body = object_body(ctx);
  return answering("Unable to save canned response at this time.", Json::object(), [&] {
    // The body is passed on whole, so beyond being a JSON object its fields are left to
    // `create_canned_response`.
    return http::ok({{"cannedResponse",
                      create_canned_response(ctx.db, session.workspaceId, body, ctx.now_ms())}});
  });
}

http::Response delete_canned_responses(http::Context& ctx) {
  auto session = auth::require_tenant(ctx);
  std::string id(trim(ctx.request.query_param("id")));
  if (id.empty()) throw BadRequest("Canned response ID is required");
  return answering("Unable to delete canned response at this time.", Json::object(), [&] {
    if (!delete_canned_response(ctx.db, session.workspaceId, id))
      throw NotFound("Canned response not found");
    // Echoes the trimmed id, the one used for the delete, so the client can drop that entry from
    // its list.
    return http::ok({{"deletedId", id}});
  });
}

}  // namespace vornic::messaging
