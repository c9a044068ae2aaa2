// Every path the service answers, its methods and their handlers. Each area keeps its entries in
// its own section; the patterns use {name} for one segment and {name...} for the remainder.
#include "http/router.h"
#include "messaging/inbox_routes.h"
#include "site/health.h"

namespace vornic::http {

const std::vector<Route>& route_table() {
  static const std::vector<Route> routes = {
      // --- service health
      {"/api/health", {{"GET", site::get_health, "Health Check Error", "Health check failed"}}},

      // --- accounts, sessions, teams and workspaces

      // --- transactional e-mail administration

      // --- Arattai channel

      // --- inbound events, files

      // --- inbox: conversations, messages, contacts, canned responses
      {"/api/conversations",
       {{"GET", messaging::get_conversations, "Conversations Fetch Error",
         "Unable to retrieve conversations at this time."},
        {"POST", messaging::post_conversations, "Conversation Create Error",
         "Unable to create conversation at this time."},
        {"PATCH", messaging::patch_conversations, "Conversation Update Error",
         "Unable to update conversation."}}},
      {"/api/conversations/{id}/messages",
       {{"GET", messaging::get_conversation_messages, "Conversation Messages Fetch Error",
         "Unable to retrieve conversation messages at this time."}}},
      {"/api/messages/send",
       {{"POST", messaging::post_messages_send, "Message Send Error",
         "Unable to dispatch message at this time. Please try again."}}},
      {"/api/contacts",
       {{"GET", messaging::get_contacts, "Contacts Fetch Error",
         "Unable to retrieve contacts at this time."},
        {"POST", messaging::post_contacts, "Contact Create Error", "Unable to create contact."},
        {"PUT", messaging::put_contacts, "Contact Update Error", "Unable to update contact."},
        {"DELETE", messaging::delete_contacts, "Contact Delete Error",
         "Unable to delete contact."}},
       32 * 1024 * 1024},  // imports carry whole address books
      {"/api/canned-responses",
       {{"GET", messaging::get_canned_responses, "Canned Responses Fetch Error",
         "Unable to retrieve canned responses at this time."},
        {"POST", messaging::post_canned_responses, "Canned Response Create Error",
         "Unable to save canned response at this time."},
        {"DELETE", messaging::delete_canned_responses, "Canned Response Delete Error",
         "Unable to delete canned response at this time."}}},

      // --- integrations: tenant webhooks, brand

      // --- platform administration
  };
  return routes;
}

}  // namespace vornic::http
