/*
 * Sends an agent's message from the inbox to a customer through Arattai and records it in the
 * conversation. send_message loads the conversation, stores internal notes at once, and otherwise
 * checks the account and the service window before compose turns the request into one Composed
 * value. deliver then makes the network call, and store_outbound writes the row whether or not the
 * call succeeded, so a failed send stays visible in the history. The functions under "Rules" are
 * text, address and number helpers that touch neither the database nor the network.
 */
#include "messaging/outbound.h"

#include <cctype>
#include <cstdlib>

#include "arattai/client.h"
#include "arattai/credentials.h"
#include "core/errors.h"
#include "core/ids.h"
#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/time.h"
#include "integrations/tenant_events.h"
#include "messaging/messages.h"
#include "messaging/service_window.h"
#include "store/db.h"

namespace vornic::messaging {

namespace {

constexpr const char* kWindowExpired =
    "The customer service window has expired. You must send an approved Arattai message "
    "template to re-engage this customer.";
constexpr const char* kUndelivered = "Unable to deliver message through Arattai.";

// The LEFT JOIN keeps a conversation whose contact is gone, which lets send_message tell a missing
// contact from a missing conversation. Both tables are tied to the workspace.
constexpr const char* kConversation =
    "SELECT cv.id, cv.contact_id, cv.session_expires_at, ct.id, ct.name, ct.phone_number, "
    "ct.arattai_user_id FROM conversations cv LEFT JOIN contacts ct ON ct.id = cv.contact_id "
    "AND ct.workspace_id = cv.workspace_id WHERE cv.id = ?1 AND cv.workspace_id = ?2";

constexpr const char* kTemplate =
    "SELECT name, language, body_text FROM templates WHERE id = ?1 AND workspace_id = ?2";

constexpr const char* kMiniApp =
    "SELECT name, url, description FROM mini_apps WHERE id = ?1 AND workspace_id = ?2";

// The id breaks ties between rows with the same created_at, so the choice of the newest row is
// stable.
constexpr const char* kNewestInboundMetadata =
    "SELECT metadata FROM messages WHERE conversation_id = ?1 AND workspace_id = ?2 AND "
    "direction = 'INBOUND' ORDER BY created_at DESC, id DESC LIMIT 1";

constexpr const char* kNewestInboundArattaiId =
    "SELECT arattai_message_id FROM messages WHERE conversation_id = ?1 AND workspace_id = ?2 "
    "AND direction = 'INBOUND' AND arattai_message_id IS NOT NULL AND arattai_message_id <> '' "
    "ORDER BY created_at DESC, id DESC LIMIT 1";

constexpr const char* kMessageBrief =
    "SELECT id, arattai_message_id, direction, content, type FROM messages "
    "WHERE id = ?1 AND workspace_id = ?2";

// ?1 id, ?2 workspace, ?3 conversation, ?4 type, ?5 content, ?6 media url, ?7 Arattai id,
// ?8 status, ?9 metadata, ?10 time.
constexpr const char* kInsertOutbound =
    "INSERT INTO messages (id, workspace_id, conversation_id, direction, type, content, "
    "media_url, arattai_message_id, status, metadata, created_at) "
    "VALUES (?1, ?2, ?3, 'OUTBOUND', ?4, ?5, ?6, ?7, ?8, ?9, ?10)";

// A send by a signed-in agent takes an unassigned conversation; notes pass NULL.
constexpr const char* kTouchConversation =
    "UPDATE conversations SET last_message_snippet = ?3, last_message_at = ?4, "
    "assigned_user_id = COALESCE(assigned_user_id, ?5) WHERE id = ?1 AND workspace_id = ?2";

// The conversation and its contact, read once at the start of a send. Missing contact texts become
// empty strings, so has_contact, not an empty contact_id, tells whether the contact row exists.
struct Target {
  std::string conversation_id;
  std::optional<int64_t> window_ends;
  bool has_contact = false;
  std::string contact_id;
  std::string contact_name;
  std::string phone;
  std::string arattai_user_id;
};

// What goes to Arattai and what the inbox keeps, decided before anything is sent.
struct Composed {
  // Some of these share their names with the queries above: in the free functions here, plain
  // kTemplate is the SQL text and Composed::kTemplate is the kind.
  enum Kind { kTemplate, kLocation, kQuickReplies, kMiniApp, kMedia, kText } kind = kText;
  std::string type;     // stored type
  std::string content;  // stored content
  std::optional<std::string> media_url;
  // Kind-specific wire values.
  arattai::TemplateMessage template_message;
  arattai::LocationContent location;
  std::string prompt;
  Json options;
  arattai::MiniAppContent mini_app;
  std::string media_type;
  std::string media_link;
  std::string text;
};

bool is_true(const Json& body, const char* key) {
  auto it = body.find(key);
  return it != body.end() && it->is_boolean() && it->get<bool>();
}

// Reads a field that clients send either as text or as a number: " 12.5 " and 12.5 both give
// "12.5". Missing, null, boolean and nested values give an empty string, which callers treat as
// absent.
std::string text_field(const Json& object, const char* key) {
  if (!object.is_object()) return {};
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return {};
  if (it->is_string()) return std::string(trim(it->get_ref<const std::string&>()));
  if (it->is_number()) return it->dump();
  return {};
}

bool is_internal_note(const Json& body) {
  return is_true(body, "isInternalNote") || to_lower(json_trimmed(body, "mediaType")) == "note" ||
         to_upper(json_trimmed(body, "type")) == "NOTE";
}

std::string digits_of(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c))) out.push_back(c);
  }
  return out;
}

// The whole text has to be a number: "12.5" passes, while "12.5N" stops strtod at the N and gives
// nothing.
std::optional<double> coordinate(const Json& location, const char* key) {
  std::string text = text_field(location, key);
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  double value = std::strtod(text.c_str(), &end);
  if (!end || *end != '\0') return std::nullopt;
  return value;
}

// The checks run in a fixed order and the first match wins: template, location, quick replies,
// mini-app, media, plain text. A request with both a templateId and a mediaUrl is therefore sent
// as a template. Bad input throws here, before anything is sent or stored; the database is only
// read.
Composed compose(store::Db& db, const Settings& settings, std::string_view workspace_id,
                 const Target& target, const Json& body) {
  Composed c;
  std::string template_id = json_trimmed(body, "templateId");
  const Json location = body.value("location", Json());
  const Json quick = body.value("quickReplies", Json());
  const Json mini_app = body.value("miniApp", Json());
  std::string mini_app_id = json_trimmed(body, "miniAppId");
  std::string media_url = json_trimmed(body, "mediaUrl");
  std::string text = json_string(body, "text").value_or("");

  if (!template_id.empty()) {
    struct Row {
      std::string name, language, body;
    };
    auto row = db.first(
        kTemplate,
        [](const store::Row& r) {
          return Row{r.text(0), r.optional_text(1).value_or("en"), r.text(2)};
        },
        template_id, workspace_id);
    if (!row) throw NotFound("Template not found");
    c.kind = Composed::kTemplate;
    c.type = "TEMPLATE";
    c.content = row->body;
    c.template_message.name = row->name;
    // A NULL language was already replaced while reading the row; this covers one stored as an
    // empty string.
    c.template_message.language = row->language.empty() ? "en" : row->language;
    const Json values = body.value("templateVariables", Json());
    if (values.is_array()) {
      // The inbox keeps the filled-in text, while Arattai gets the template's name and the values
      // in order. Without an array of variables the content stays the raw body, placeholders
      // included, and no components are set.
      c.content = fill_template_body(row->body, values);
      Json parameters = Json::array();
      for (const auto& v : values) {
        parameters.push_back({{"type", "text"},
                              {"text", v.is_string() ? v.get<std::string>()
                                       : v.is_null() ? ""
                                                     : v.dump()}});
      }
      c.template_message.components = Json::array({{{"type", "body"}, {"parameters", parameters}}});
    }
    return c;
  }
  if (location.is_object()) {
    auto latitude = coordinate(location, "latitude");
    auto longitude = coordinate(location, "longitude");
    if (!latitude || !longitude)
      throw BadRequest("A location needs a numeric latitude and longitude");
    c.kind = Composed::kLocation;
    c.type = "LOCATION";
    c.location = {*latitude, *longitude, text_field(location, "name"),
                  text_field(location, "address")};
    // Without a name the coordinates are shown as the request wrote them, not as reformatted
    // doubles, so no digits change.
    c.content = !c.location.name.empty()
                    ? c.location.name + " - " + c.location.address
                    : text_field(location, "latitude") + ", " + text_field(location, "longitude");
    return c;
  }
  if (quick.is_object()) {
    c.kind = Composed::kQuickReplies;
    c.type = "QUICK_REPLIES";
    c.prompt = text_field(quick, "prompt");
    c.options = quick.value("options", Json::array());
    if (c.prompt.empty() || !c.options.is_array() || c.options.empty())
      throw BadRequest("Quick replies need a prompt and at least one option");
    c.content = c.prompt;
    return c;
  }
  if (!mini_app_id.empty() || to_upper(json_trimmed(body, "type")) == "MINIAPP" ||
      mini_app.is_object()) {
    struct App {
      std::string name, url, description;
    };
    // Stays empty when no id is given or the id is unknown in this workspace. An unknown id is not
    // an error, unlike an unknown template: the values then come from the request or the defaults.
    std::optional<App> app;
    if (!mini_app_id.empty()) {
      app = db.first(
          kMiniApp,
          [](const store::Row& r) {
            return App{r.text(0), r.text(1), r.optional_text(2).value_or("")};
          },
          mini_app_id, workspace_id);
    }
    // Order of preference: the stored app, the miniApp object, the top level of the request, then
    // the fallback. Each step counts only if its text is not empty, so a stored app without a
    // description can still take one from the request.
    auto pick = [&](std::string stored, const char* key, std::string fallback) {
      if (!stored.empty()) return stored;
      if (auto v = text_field(mini_app, key); !v.empty()) return v;
      if (auto v = json_trimmed(body, key); !v.empty()) return v;
      return fallback;
    };
    // The empty fallback lets the two lines below tell that no name was found and try "title"
    // before the generic name.
    std::string title = pick(app ? app->name : "", "name", "");
    if (title.empty()) title = json_trimmed(body, "title");
    if (title.empty()) title = "Interactive App";
    std::string address = pick(app ? app->url : "", "url", settings.public_origin());
    std::string description =
        pick(app ? app->description : "", "description", "Tap to open interactive view");
    std::string button = json_trimmed(body, "buttonText");
    if (button.empty()) button = "Open " + title;
    // A placeholder id is blanked, and with_query_parameters leaves out empty values, so the
    // mini-app never receives it as a real user id.
    std::string user_id =
        arattai::is_placeholder_user_id(target.arattai_user_id) ? "" : target.arattai_user_id;
    address = with_query_parameters(
        address, {{"phone", target.phone}, {"name", target.contact_name}, {"user_id", user_id}});
    c.kind = Composed::kMiniApp;
    c.type = "MINIAPP";
    c.mini_app = {title, description, button, address};
    c.content = "[Mini-App: " + title + "]\n" + description + "\n" + address;
    return c;
  }
  if (!media_url.empty()) {
    std::string kind = to_lower(json_trimmed(body, "mediaType"));
    if (kind.empty()) kind = "image";
    if (kind != "image" && kind != "document" && kind != "audio" && kind != "video")
      throw BadRequest("mediaType must be image, document, audio or video");
    c.kind = Composed::kMedia;
    c.type = to_upper(kind);
    c.media_type = kind;
    // The address is kept as given for the stored row, while the wire gets an absolute one, since
    // Arattai cannot resolve a path relative to this service.
    c.media_url = media_url;
    c.media_link = absolute_media_url(settings.public_origin(), media_url);
    c.text = std::string(trim(text));
    // The caption is optional: with none, the content stays empty and send_message shows the type,
    // such as "[IMAGE]", in the conversation list.
    c.content = c.text;
    return c;
  }
  c.text = std::string(trim(text));
  if (c.text.empty()) throw BadRequest("Message content cannot be empty");
  c.kind = Composed::kText;
  c.type = "TEXT";
  c.content = c.text;
  return c;
}

// The quoted message as the history shows it; never fails the send.
Json reply_context(store::Db& db, std::string_view workspace_id, const Target& target,
                   const Json& body) {
  try {
    Json reply = nullptr;
    auto brief = [&](std::string_view id) {
      return db.first(
          kMessageBrief,
          [&](const store::Row& r) {
            std::string type = r.text(4);
            std::string content = r.optional_text(3).value_or("");
            bool inbound = r.text(2) == "INBOUND";
            std::string sender = target.contact_name.empty() ? "Customer" : target.contact_name;
            auto arattai_id = r.optional_text(1);
            return Json{{"id", r.text(0)},
                        {"arattaiMessageId", arattai_id ? Json(*arattai_id) : Json(nullptr)},
                        {"senderName", inbound ? sender : "You"},
                        {"text", content.empty() ? "[" + type + "]" : content}};
          },
          id, workspace_id);
    };
    // A replyTo object from the client wins over replyToMessageId and keeps its own fields; only a
    // missing Arattai id is looked up, by its "id".
    if (auto given = body.find("replyTo"); given != body.end() && given->is_object()) {
      reply = *given;
      std::string id = text_field(reply, "id");
      if (text_field(reply, "arattaiMessageId").empty() && !id.empty()) {
        if (auto stored = brief(id)) reply["arattaiMessageId"] = (*stored)["arattaiMessageId"];
      }
    } else if (std::string id = json_trimmed(body, "replyToMessageId"); !id.empty()) {
      if (auto stored = brief(id)) reply = *stored;
    }
    // Also reached when the stored message has no Arattai id, as that field is then null and reads
    // as empty. The conversation's newest inbound id fills the gap; if there is none, the reply
    // goes back without it.
    if (reply.is_object() && text_field(reply, "arattaiMessageId").empty()) {
      if (auto newest =
              db.scalar_text(kNewestInboundArattaiId, target.conversation_id, workspace_id)) {
        reply["arattaiMessageId"] = *newest;
      }
    }
    return reply;
  } catch (const std::exception& e) {
    log::warn(std::string("[Message Send Reply Context Warning]: ") + e.what());
    return nullptr;
  }
}

// The Arattai business number to send from; never fails the send.
std::string sending_number(http::Context& ctx, std::string_view workspace_id, const Target& target,
                           const arattai::ArattaiClient& client, const std::string& stored_phone) {
  std::string phone(trim(stored_phone));
  // A stored value of 14 or more characters, all digits, is used as the number's id directly and
  // saves both lookups below.
  if (phone.size() >= 14 && digits_of(phone) == phone) return phone;
  try {
    // The newest inbound message may record which business number it came in on; answering from
    // that number needs no request to Arattai.
    if (auto metadata =
            ctx.db.scalar_text(kNewestInboundMetadata, target.conversation_id, workspace_id)) {
      Json parsed = parse_stored_json(*metadata, nullptr);
      std::string id = text_field(parsed, "businessNumberId");
      if (!id.empty()) return id;
    }
  } catch (const store::Error& e) {
    log::warn(std::string("[Message Send Business Number Warning]: ") + e.what());
  }
  arattai::ArattaiResult numbers = client.get_business_numbers();
  if (!numbers.success) {
    log::warn("Notice: unable to query Arattai business numbers API: " +
              (numbers.error ? numbers.error->message : std::string("no answer")));
    // The empty result is handed to the client as it is, and the send goes on.
    return {};
  }
  return choose_business_number(numbers.data, phone);
}

// Looks for the message id in the client's own field first, then at four places in the raw answer.
// Numeric ids are turned into text, empty ones are passed over, and with no id found the message
// is stored without one.
std::optional<std::string> arattai_id_of(const arattai::ArattaiResult& result) {
  if (result.messageId && !result.messageId->empty()) return result.messageId;
  const Json& d = result.data;
  for (const char* path : {"/ack_key", "/data/ack_key", "/message_id", "/data/message_id"}) {
    Json::json_pointer pointer(path);
    if (d.is_object() && d.contains(pointer)) {
      const Json& v = d.at(pointer);
      if (v.is_string() && !v.get_ref<const std::string&>().empty()) return v.get<std::string>();
      if (v.is_number()) return v.dump();
    }
  }
  return std::nullopt;
}

// Templates carry their recipient inside template_message, which send_message must fill in before
// this call; the other kinds use "to".
arattai::ArattaiResult deliver(const arattai::ArattaiClient& client, const arattai::Recipient& to,
                               const Composed& c) {
  switch (c.kind) {
    case Composed::kTemplate:
      return client.send_template_message(c.template_message);
    case Composed::kLocation:
      return client.send_location_message(to, c.location);
    case Composed::kQuickReplies: {
      auto result = client.send_quick_reply_message(to, c.prompt, c.options);
      // If Arattai refuses the interactive form, the same content goes out as plain text. The
      // caller then sees only the result of this second attempt, and the stored type stays
      // QUICK_REPLIES. Mini-apps work the same way.
      if (result.success) return result;
      return client.send_text_message(to, quick_reply_text(c.prompt, c.options));
    }
    case Composed::kMiniApp: {
      auto result = client.send_mini_app_message(to, c.mini_app);
      if (result.success) return result;
      return client.send_text_message(to, c.mini_app.title + "\n" + c.mini_app.description +
                                              "\n\nOpen Mini-App: " + c.mini_app.url);
    }
    case Composed::kMedia:
      return client.send_media_message(to, c.media_type, c.media_link, c.text);
    case Composed::kText:
      break;
  }
  return client.send_text_message(to, c.text);
}

// Stores the message and moves the conversation in one transaction; answers the stored row.
Json store_outbound(store::Db& db, std::string_view workspace_id, const Target& target,
                    const std::string& id, const std::string& type, const std::string& content,
                    const std::optional<std::string>& media_url,
                    std::optional<std::string> arattai_id, const std::string& status,
                    const Json& metadata, int64_t at, const std::string& snippet,
                    const std::optional<std::string>& assignee) {
  // Empty metadata is stored as NULL rather than as an empty object.
  std::optional<std::string> metadata_text;
  if (metadata.is_object() && !metadata.empty()) metadata_text = dump_json(metadata);
  // Insert and update commit together, so the conversation's snippet and time cannot point to a
  // message that was not stored.
  store::Transaction tx(db);
  try {
    db.execute(kInsertOutbound, id, workspace_id, target.conversation_id, type, content, media_url,
               arattai_id, status, metadata_text, at);
  } catch (const store::Error& e) {
    // An Arattai id already stored in this workspace: keep the message, without the id.
    if (!e.is_unique_violation() || !arattai_id) throw;
    log::warn("[Message Send Warning]: Arattai id " + *arattai_id +
              " is already stored in this workspace; the new message keeps it in metadata only");
    arattai_id.reset();
    db.execute(kInsertOutbound, id, workspace_id, target.conversation_id, type, content, media_url,
               arattai_id, status, metadata_text, at);
  }
  // Runs for failed sends and notes too, so both move the conversation's last-message time. An
  // agent already assigned is kept.
  db.execute(kTouchConversation, target.conversation_id, workspace_id, snippet, at, assignee);
  tx.commit();
  return *find_message(db, workspace_id, id);
}

}  // namespace

SendOutcome send_message(http::Context& ctx, const auth::SessionContext& session,
                         const Json& body) {
  std::string conversation_id = json_trimmed(body, "conversationId");
  if (conversation_id.empty()) throw BadRequest("Missing conversationId");
  const std::string& ws = session.workspaceId;

  // Another workspace's conversation is answered exactly like a missing one.
  auto target = ctx.db.first(
      kConversation,
      [](const store::Row& r) {
        return Target{r.text(0),
                      r.optional_integer(2),
                      !r.is_null(3),
                      r.optional_text(3).value_or(""),
                      r.optional_text(4).value_or(""),
                      std::string(trim(r.optional_text(5).value_or(""))),
                      r.optional_text(6).value_or("")};
      },
      conversation_id, ws);
  if (!target) throw NotFound("Conversation not found");
  if (!target->has_contact) throw NotFound("Contact not found");

  // Handled before the account and window checks, because a note never leaves the inbox: it can be
  // written with no Arattai account and after the window has closed.
  if (is_internal_note(body)) {
    int64_t now_ms = ctx.now_ms();
    std::string text = json_string(body, "text").value_or("");
    Json metadata = {{"isInternalNote", true},
                     {"authorName", session.name.empty() ? "Agent" : session.name},
                     {"userId", session.userId}};
    Json reply = reply_context(ctx.db, ws, *target, body);
    if (!reply.is_null()) metadata["replyTo"] = reply;
    // Passes no assignee, so writing a note does not claim the conversation. The row gets whole
    // seconds, hence the division of the millisecond clock by 1000.
    Json message = store_outbound(ctx.db, ws, *target, ids::timed("msg_note_", now_ms, 5), "NOTE",
                                  text, std::nullopt, std::nullopt, "SENT", metadata, now_ms / 1000,
                                  "[Note] " + utf8_truncate(text, 80), std::nullopt);
    return {200, {{"success", true}, {"message", message}, {"isInternalNote", true}}};
  }

  auto credentials = arattai::read_credentials(ctx.db, ctx.settings, ws);
  if (!credentials || credentials->companyId.empty() || credentials->accessToken.empty())
    throw BadRequest("Arattai Business account not configured for this workspace");

  int64_t t_ms = ctx.now_ms();
  // Templates are the one kind allowed outside the window, so any non-empty templateId gets past
  // this check; compose still verifies that the template exists.
  if (!window_is_open(target->window_ends, t_ms) && json_trimmed(body, "templateId").empty()) {
    throw Forbidden("SESSION_EXPIRED").with("message", kWindowExpired);
  }

  // Comes before the token and business number lookups, so a malformed request is refused without
  // a call to Arattai.
  Composed composed = compose(ctx.db, ctx.settings, ws, *target, body);

  // Falls back to the stored token when no valid one comes back, leaving it to Arattai to accept
  // or refuse the send.
  std::string token = arattai::get_valid_access_token(ctx, ws).value_or(credentials->accessToken);
  arattai::ArattaiClient client(ctx.http, credentials->companyId, token,
                                arattai::api_base_url(ctx.settings));
  // The client goes into sending_number before it has a number id, because listing the business
  // numbers may be the only way to find one.
  client.set_business_number_id(sending_number(ctx, ws, *target, client, credentials->phoneNumber));

  bool placeholder = arattai::is_placeholder_user_id(target->arattai_user_id);
  // The phone number is the address when the contact has no user id or only a placeholder one.
  arattai::Recipient to{
      placeholder || target->arattai_user_id.empty() ? target->phone : target->arattai_user_id,
      target->arattai_user_id,
      target->phone,
      {}};
  composed.template_message.to = to.to;
  composed.template_message.phone_number = target->phone;

  Json metadata = Json::object();
  // body is const, and reading a missing key of a const JSON object with [] is undefined
  // behaviour. The kind guards this: compose picks it only when the key holds an object. The same
  // goes for quickReplies.
  if (composed.kind == Composed::kLocation) metadata["location"] = body["location"];
  if (composed.kind == Composed::kQuickReplies) metadata["quickReplies"] = body["quickReplies"];
  Json reply = reply_context(ctx.db, ws, *target, body);
  if (reply.is_object()) {
    metadata["replyTo"] = reply;
    std::string reply_id = text_field(reply, "arattaiMessageId");
    if (!reply_id.empty()) metadata["replyToArattaiMessageId"] = reply_id;
  }
  metadata["userId"] = session.userId;
  metadata["authorName"] = session.name.empty() ? "Agent" : session.name;

  arattai::ArattaiResult result = deliver(client, to, composed);
  // Kept for failures as well, so the stored message holds whatever Arattai answered.
  if (!result.data.is_null()) metadata["arattaiResponse"] = result.data;

  std::optional<std::string> arattai_id;
  // A failed send gets no Arattai id even if the answer contains something that looks like one.
  if (result.success) arattai_id = arattai_id_of(result);
  // Stored after the network call, since status, id and answer come from it. The time is t_ms,
  // taken before the call, so a slow answer does not shift the message in the history.
  Json message = store_outbound(
      ctx.db, ws, *target, ids::uuid(), composed.type, composed.content, composed.media_url,
      arattai_id, result.success ? "SENT" : "FAILED", metadata, t_ms / 1000,
      composed.content.empty() ? "[" + composed.type + "]" : composed.content, session.userId);

  if (!result.success) {
    std::string details =
        result.error && !result.error->message.empty() ? result.error->message : kUndelivered;
    log::error("Arattai send error: " + details);
    // The 502 still carries the stored FAILED message, so the inbox can show it. The tenant event
    // below is sent for successful sends only.
    return {502,
            {{"success", false},
             {"error", "ARATTAI_API_ERROR"},
             {"message", message},
             {"details", details}}};
  }
  integrations::dispatch_tenant_event(ctx, ws, "message.sent",
                                      {{"message", message},
                                       {"conversationId", target->conversation_id},
                                       {"contactId", target->contact_id}});
  return {200, {{"success", true}, {"message", message}}};
}

// --- Rules -----------------------------------------------------------------------------------

std::string fill_template_body(std::string_view body, const Json& values) {
  std::string out;
  size_t i = 0;
  while (i < body.size()) {
    size_t open = body.find("{{", i);
    if (open == std::string_view::npos) break;
    size_t j = open + 2;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j;
    // Not a placeholder: no digits, no closing braces or more than 6 digits. The braces are copied
    // as plain text and the search goes on after them. The digit limit also keeps std::stoul below
    // from overflowing.
    if (j == open + 2 || body.substr(j, 2) != "}}" || j - open - 2 > 6) {
      out.append(body.substr(i, open + 2 - i));
      i = open + 2;
      continue;
    }
    size_t n = std::stoul(std::string(body.substr(open + 2, j - open - 2)));
    out.append(body.substr(i, open - i));
    if (n >= 1 && values.is_array() && n <= values.size()) {
      const Json& v = values[n - 1];
      if (v.is_string()) {
        out += v.get<std::string>();
      } else if (!v.is_null()) {
        out += v.dump();
      }
    }
    i = j + 2;
  }
  out.append(body.substr(i));
  return out;
}

// Plain-text form of quick replies: "Pick one" with the labels Yes and No gives "Pick one", a
// blank line, "1. Yes" and "2. No" on lines of their own.
std::string quick_reply_text(std::string_view prompt, const Json& options) {
  std::string out(prompt);
  out += "\n";
  int n = 0;
  for (const auto& option : arattai::quick_reply_options(options)) {
    out += "\n" + std::to_string(++n) + ". " + option.value("label", std::string());
  }
  return out;
}

std::string absolute_media_url(std::string_view public_origin, std::string_view media_url) {
  if (starts_with_icase(media_url, "http://") || starts_with_icase(media_url, "https://"))
    return std::string(media_url);
  // Slashes are evened out so that exactly one joins the two halves: an origin ending in "/" with
  // "a.png", or one without it with "/a.png", both end in "/a.png".
  std::string origin(public_origin);
  while (!origin.empty() && origin.back() == '/') origin.pop_back();
  return origin + (media_url.starts_with("/") ? "" : "/") + std::string(media_url);
}

std::string with_query_parameters(std::string_view url,
                                  const std::vector<std::pair<std::string, std::string>>& params) {
  size_t scheme_end = url.find("://");
  bool web = starts_with_icase(url, "http://") || starts_with_icase(url, "https://");
  // An address that is not http(s), has no host or contains white space is returned unchanged. The
  // order matters: scheme_end is only used once web is true, which ensures that "://" was found.
  if (!web || scheme_end + 3 >= url.size() || url[scheme_end + 3] == '/' ||
      url.find_first_of(" \t\r\n") != std::string_view::npos) {
    return std::string(url);
  }
  std::string_view rest = url;
  std::string fragment;
  // The fragment comes off first, so a '?' inside it is not taken for a query, and it goes back on
  // at the very end.
  if (size_t hash = rest.find('#'); hash != std::string_view::npos) {
    fragment = std::string(rest.substr(hash));
    rest = rest.substr(0, hash);
  }
  std::string_view base = rest;
  std::vector<std::string> pairs;
  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    base = rest.substr(0, q);
    for (auto& pair : split(rest.substr(q + 1), '&')) {
      if (pair.empty()) continue;
      // Compared in decoded form, so a percent-encoded key is still recognised. A pair without '='
      // counts as a key as a whole.
      std::string key = uri_decode(pair.substr(0, pair.find('=')), true);
      bool replaced = false;
      for (const auto& [name, value] : params)
        replaced = replaced || (name == key && !value.empty());
      if (!replaced) pairs.push_back(pair);
    }
  }
  for (const auto& [name, value] : params) {
    if (!value.empty())
      pairs.push_back(uri_component_encode(name) + "=" + uri_component_encode(value));
  }
  std::string out(base);
  for (size_t i = 0; i < pairs.size(); ++i) out += (i == 0 ? "?" : "&") + pairs[i];
  return out + fragment;
}

// Looks for the entry whose phone number matches the stored one, then falls back to the first
// entry with an id, and gives an empty string when there is none.
std::string choose_business_number(const Json& answer, std::string_view stored_phone) {
  Json list = arattai::list_from_body(answer, {"business_numbers", "businessnumbers"}, false);
  auto id_of = [](const Json& entry) -> std::string {
    for (const char* key : {"id", "business_number_id", "businessnumber_id"}) {
      std::string id = text_field(entry, key);
      if (!id.empty()) return id;
    }
    return {};
  };
  std::string wanted = digits_of(stored_phone);
  if (!wanted.empty()) {
    for (const auto& entry : list) {
      for (const char* key : {"phonenumber", "full_phonenumber", "phone_number", "phoneNumber"}) {
        std::string digits = digits_of(text_field(entry, key));
        // An empty text is a suffix of every number, so without this line an entry lacking a phone
        // field would match.
        if (digits.empty()) continue;
        // Suffixes are compared both ways because either side may lack the country code: a stored
        // 5550100 matches a listed +1 555 0100, whose digits are 15550100.
        if (digits == wanted || digits.ends_with(wanted) || wanted.ends_with(digits)) {
          // A matching entry without an id is passed over and the search goes on.
          if (auto id = id_of(entry); !id.empty()) return id;
        }
      }
    }
  }
  for (const auto& entry : list) {
    if (auto id = id_of(entry); !id.empty()) return id;
  }
  return {};
}

}  // namespace vornic::messaging
