#include "test_hook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace vornic::desktop {

TestHook TestHook::from_environment(std::string& error) {
  TestHook hook;
  const char* file = std::getenv("VORNIC_DESKTOP_TEST_SCRIPT");
  if (!file || !*file) return hook;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    error = std::string("cannot read VORNIC_DESKTOP_TEST_SCRIPT file ") + file;
    return hook;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // WebKit may report the load finished while the document is still interactive (deferred and
  // module scripts not yet run); the script starts once the page's own load event has passed.
  hook.script_ =
      "if (document.readyState !== 'complete') {\n"
      "  await new Promise((resolve) => window.addEventListener('load', resolve, { once: true "
      "}));\n"
      "}\n" +
      text.str();
  hook.enabled_ = true;
  return hook;
}

void TestHook::run(WebKitWebView* view, GtkWindow* window) {
  if (!enabled_ || started_) return;
  started_ = true;
  struct Call {
    TestHook* hook;
    GtkWindow* window;
  };
  auto* call = new Call{this, window};
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&call->window));
  webkit_web_view_call_async_javascript_function(
      view, script_.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          char* json =
              jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
          std::printf("VORNIC_TEST_RESULT %s\n", json ? json : "null");
          g_free(json);
          g_object_unref(value);
          call->hook->exit_status_ = 0;
        } else {
          std::printf("VORNIC_TEST_ERROR %s\n", error ? error->message : "unknown error");
          g_clear_error(&error);
          call->hook->exit_status_ = 3;
        }
        std::fflush(stdout);
        if (call->window) {  // the window may have been closed meanwhile
          g_object_remove_weak_pointer(G_OBJECT(call->window),
                                       reinterpret_cast<gpointer*>(&call->window));
          gtk_window_close(call->window);
        }
        delete call;
      },
      call);
}

}  // namespace vornic::desktop
