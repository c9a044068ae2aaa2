// Test facility only. With VORNIC_DESKTOP_TEST_SCRIPT=<file>, the host runs the file's text as
// the body of an async function in the page once the first page has loaded (after the page
// flags are set and the page's load event has passed), prints one line to stdout, and closes its
// window:
//
//   VORNIC_TEST_RESULT <the function's result as JSON>    exit status 0
//   VORNIC_TEST_ERROR <message>                            exit status 3
//
// Without the variable nothing of this is active.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace vornic::desktop {

class TestHook {
 public:
  // Reads the script named by VORNIC_DESKTOP_TEST_SCRIPT; `error` is set when it cannot be read.
  static TestHook from_environment(std::string& error);

  bool enabled() const { return enabled_; }
  // Runs the script in `view` (once); closes `window` when it has answered.
  void run(WebKitWebView* view, GtkWindow* window);
  int exit_status() const { return exit_status_; }

 private:
  bool enabled_ = false;
  bool started_ = false;
  int exit_status_ = 0;
  std::string script_;
};

}  // namespace vornic::desktop
