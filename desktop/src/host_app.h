// The desktop host: the application, its native facilities and its one window.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "biometric.h"
#include "commands.h"
#include "http_client.h"
#include "test_hook.h"
#include "url_scope.h"

namespace vornic::desktop {

struct HostSettings {
  Origin public_origin;        // the only origin the native HTTP client may call
  std::string biometric_test;  // VORNIC_DESKTOP_BIOMETRIC, already checked
  TestHook test_hook;
};

class HostApp {
 public:
  explicit HostApp(HostSettings settings);
  ~HostApp();

  // Runs the event loop until the window closes; the process exit status.
  int run(int argc, char** argv);

 private:
  struct HostWindow {
    std::string label;
    GtkWindow* window;
    WebKitWebView* view;
  };

  static void on_startup(GApplication* app, gpointer self);
  static void on_activate(GApplication* app, gpointer self);
  static void on_shutdown(GApplication* app, gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);

  void create_main_window();
  void run_setup_step();
  const HostWindow* find_window(const std::string& label) const;
  void close_all_windows();

  HostSettings settings_;
  GtkApplication* app_ = nullptr;
  std::unique_ptr<BiometricPrompt> biometric_;
  std::unique_ptr<NativeHttpClient> http_;
  std::unique_ptr<CommandRouter> commands_;
  std::vector<HostWindow> windows_;
  bool flags_armed_ = false;
};

}  // namespace vornic::desktop
