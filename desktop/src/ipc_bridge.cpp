#include "ipc_bridge.h"

#include <memory>
#include <string>

#include "host_identity.h"

namespace vornic::desktop {

namespace {

// The message handler lives in a script world of its own, so that only the host's scripts can
// reach it: a frame of another site inside the console (where the top-frame scripts below never
// run) finds no handler. Two scripts, both run at document start in the top frame of the host's
// own pages only (see the allow-list below), relay between the page and that world through DOM
// events whose payloads are plain JSON text:
//
//   page world:   window.__VORNIC_IPC__.invoke(command, args)
//                   -> "vornic-ipc-request" {id, message}
//   bridge world:   -> window.webkit.messageHandlers.vornicIpc.postMessage(message)
//                   -> "vornic-ipc-response" {id, ok, value | error}
//
// The page gets a frozen bridge object, so a script cannot swap `invoke` for another function.
// Errors reject with the native side's message text.
constexpr const char* kWorldName = "vornic-bridge";

constexpr const char* kRelayScript = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.vornicIpc;
  if (!channel) return;
  var post = channel.postMessage.bind(channel);
  function messageOf(error) {
    if (typeof error === 'string') return error;
    if (error && typeof error.message === 'string') return error.message;
    return String(error);
  }
  function respond(answer) {
    window.dispatchEvent(new CustomEvent('vornic-ipc-response', { detail: JSON.stringify(answer) }));
  }
  window.addEventListener('vornic-ipc-request', function (event) {
    var request;
    try {
      request = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    post(request.message).then(
      function (reply) { respond({ id: request.id, ok: true, value: reply }); },
      function (error) { respond({ id: request.id, ok: false, error: messageOf(error) }); });
  });
})();)JS";

constexpr const char* kPageScript = R"JS((function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__VORNIC_IPC__')) return;
  var pending = new Map();
  var nextId = 1;
  window.addEventListener('vornic-ipc-response', function (event) {
    var answer;
    try {
      answer = JSON.parse(event.detail);
    } catch (e) {
      return;
    }
    var waiter = pending.get(answer.id);
    if (!waiter) return;
    pending.delete(answer.id);
    if (!answer.ok) {
      waiter.reject(answer.error);
      return;
    }
    try {
      waiter.resolve(typeof answer.value === 'string' ? JSON.parse(answer.value) : answer.value);
    } catch (e) {
      waiter.reject('invalid answer from the host: ' + e.message);
    }
  });
  function invoke(command, args) {
    var message;
    try {
      message = JSON.stringify({ command: String(command), args: args === undefined ? {} : args });
    } catch (e) {
      return Promise.reject(e && e.message ? e.message : String(e));
    }
    var id = nextId++;
    return new Promise(function (resolve, reject) {
      pending.set(id, { resolve: resolve, reject: reject });
      window.dispatchEvent(new CustomEvent('vornic-ipc-request', {
        detail: JSON.stringify({ id: id, message: message })
      }));
    });
  }
  Object.defineProperty(window, '__VORNIC_IPC__', {
    value: Object.freeze({ invoke: invoke }), enumerable: false, configurable: false, writable: false
  });
  Object.defineProperty(window, '__VORNIC__', {
    value: Object.freeze({ version: '@VERSION@', platform: '@PLATFORM@' }),
    enumerable: false, configurable: false, writable: false
  });
})();)JS";

constexpr const char* kPageFlagScript = "window.isDesktopApp = true; window.isLinuxDesktop = true;";

struct Bridge {
  WebKitWebView* view;
  CommandRouter* router;
};

bool shows_own_page(WebKitWebView* view) {
  const char* uri = webkit_web_view_get_uri(view);
  std::string prefix = std::string(kContentOrigin) + "/";
  return uri && g_str_has_prefix(uri, prefix.c_str());
}

// Holds the reply (and the context its value is made in) until the command answers.
struct PendingReply {
  WebKitScriptMessageReply* reply;
  JSCContext* context;
  bool answered = false;

  PendingReply(WebKitScriptMessageReply* r, JSCContext* c)
      : reply(webkit_script_message_reply_ref(r)), context(JSC_CONTEXT(g_object_ref(c))) {}
  ~PendingReply() {
    if (!answered) webkit_script_message_reply_return_error_message(reply, "no answer");
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }
  void ok(const std::string& json) {
    if (answered) return;
    answered = true;
    JSCValue* value = jsc_value_new_string(context, json.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
  }
  void fail(const std::string& message) {
    if (answered) return;
    answered = true;
    webkit_script_message_reply_return_error_message(reply, message.c_str());
  }
};

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* bridge = static_cast<Bridge*>(data);
  if (!shows_own_page(bridge->view)) {
    webkit_script_message_reply_return_error_message(
        reply, "the native bridge serves only the host's own pages");
    return TRUE;
  }
  if (!jsc_value_is_string(value)) {
    webkit_script_message_reply_return_error_message(reply, "invalid IPC message: expected text");
    return TRUE;
  }
  char* text = jsc_value_to_string(value);
  std::string message = text ? text : "";
  g_free(text);
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
  bridge->router->handle(message, CommandReply{
                                      [pending](std::string json) { pending->ok(json); },
                                      [pending](std::string error) { pending->fail(error); },
                                  });
  return TRUE;
}

std::string page_script() {
  std::string s = kPageScript;
  auto put = [&s](const std::string& key, const char* value) {
    s.replace(s.find(key), key.size(), value);
  };
  put("@VERSION@", kVersion);
  put("@PLATFORM@", kPlatform);
  return s;
}

}  // namespace

void install_ipc_bridge(WebKitUserContentManager* manager, WebKitWebView* view,
                        CommandRouter& router) {
  std::string pattern = std::string(kContentOrigin) + "/*";
  const char* allow[] = {pattern.c_str(), nullptr};
  WebKitUserScript* relay = webkit_user_script_new_for_world(
      kRelayScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kWorldName, allow, nullptr);
  webkit_user_content_manager_add_script(manager, relay);
  webkit_user_script_unref(relay);
  std::string source = page_script();
  WebKitUserScript* page =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, page);
  webkit_user_script_unref(page);

  // Lives as long as the manager.
  auto* bridge = new Bridge{view, &router};
  std::string signal = std::string("script-message-with-reply-received::") + kIpcChannel;
  g_signal_connect_data(
      manager, signal.c_str(), G_CALLBACK(on_message), bridge,
      [](gpointer data, GClosure*) { delete static_cast<Bridge*>(data); }, GConnectFlags(0));
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kIpcChannel,
                                                                         kWorldName);
}

const char* page_flag_script() {
  return kPageFlagScript;
}

}  // namespace vornic::desktop
