// Test facility only. With VORNIC_DESKTOP_TEST_SCRIPT=<file>, the host runs the file's text as
// the body of an async function in the page once the first page has loaded (after the page
// flags are set and the page's load event has passed), prints one line to stdout, and closes its
// window:
//
//   VORNIC_TEST_RESULT <the function's result as JSON>    exit status 0
//   VORNIC_TEST_ERROR <message>                            exit status 3
//
// A script that answers the text "VORNIC_TEST_CONTINUE" (after starting a navigation), or that a
// new page load cuts off, runs again from its start once the next of the host's own pages has
// loaded; it tells where it is from `location`.
//
// Without the variable nothing of this is active.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace vornic::desktop {

class TestHook {
 public:
  static constexpr std::string_view kContinueOnNextPage = "VORNIC_TEST_CONTINUE";

  // Reads the script named by VORNIC_DESKTOP_TEST_SCRIPT; `error` is set when it cannot be read.
  static TestHook from_environment(std::string& error);

  bool enabled() const { return enabled_; }
  // Runs the script in `view` (once per page load, until it answers); closes `window` when it
  // has answered.
  void run(WebKitWebView* view, GtkWindow* window);
  // A page load has started in the view.
  void page_load_started() { ++loads_; }
  int exit_status() const { return exit_status_; }

 private:
  bool enabled_ = false;
  bool answered_ = false;
  uint64_t loads_ = 0;
  uint64_t running_on_load_ = UINT64_MAX;
  int exit_status_ = 0;
  std::string script_;
};

}  // namespace vornic::desktop
