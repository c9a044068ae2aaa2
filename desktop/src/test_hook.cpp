/*
 * Feeds a script file into the web view as an async function body and turns its outcome into one
 * stdout line and an exit status. The load counter ties the steps together: run records the load
 * it started on, so one load starts at most one run. The hook must stay at the same address while
 * a run is pending, because the completion callback writes through a raw pointer to it.
 */
#include "test_hook.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace vornic::desktop {

TestHook TestHook::from_environment(std::string& error) {
  TestHook hook;
  const char* file = std::getenv("VORNIC_DESKTOP_TEST_SCRIPT");
  // An unset or empty variable leaves the hook disabled and `error` untouched.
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
  // The UINT64_MAX starting value lets a first run pass even at load 0. After a continue on load
  // 1, further calls return here until loads_ reaches 2.
  if (!enabled_ || answered_ || running_on_load_ == loads_) return;
  running_on_load_ = loads_;
  struct Call {
    TestHook* hook;
    GtkWindow* window;
    uint64_t load;
  };
  auto* call = new Call{this, window, loads_};
  // GObject nulls call->window if the window is finalized first, so the callback can test it.
  g_object_add_weak_pointer(G_OBJECT(window), reinterpret_cast<gpointer*>(&call->window));
  webkit_web_view_call_async_javascript_function(
      view, script_.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* call = static_cast<Call*>(data);
        TestHook* hook = call->hook;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(source), result, &error);
        bool continues = false;
        if (value && jsc_value_is_string(value)) {
          char* text = jsc_value_to_string(value);
          continues = text && std::string_view(text) == kContinueOnNextPage;
          g_free(text);
        }
        // A run that another page load cut off is not an answer: the script runs again there.
        bool cut_off = !value && call->load != hook->loads_;
        // With no value on the same load, the failure is the answer. With call->load 1 and loads_
        // 2, nothing is printed.
        if (!hook->answered_ && !continues && !cut_off) {
          if (value) {
            char* json =
                jsc_value_is_undefined(value) ? g_strdup("null") : jsc_value_to_json(value, 0);
            std::printf("VORNIC_TEST_RESULT %s\n", json ? json : "null");
            g_free(json);
            hook->exit_status_ = 0;
          } else {
            std::printf("VORNIC_TEST_ERROR %s\n", error ? error->message : "unknown error");
            hook->exit_status_ = 3;
          }
          std::fflush(stdout);
          hook->answered_ = true;
        }
        g_clear_error(&error);
        if (value) g_object_unref(value);
        if (call->window) {  // the window may have been closed meanwhile
          // Must precede the delete, or GObject would later write null into freed memory.
          g_object_remove_weak_pointer(G_OBJECT(call->window),
                                       reinterpret_cast<gpointer*>(&call->window));
          if (hook->answered_) gtk_window_close(call->window);
        }
        delete call;
      },
      call);
}

}  // namespace vornic::desktop
