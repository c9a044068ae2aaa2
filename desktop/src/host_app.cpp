#include "host_app.h"

#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <string_view>

#include "app_paths.h"
#include "content_lookup.h"
#include "content_scheme.h"
#include "content_table.h"
#include "download_path.h"
#include "host_identity.h"
#include "ipc_bridge.h"

namespace vornic::desktop {

namespace {

bool is_own_page(const char* uri) {
  std::string prefix = std::string(kContentOrigin) + "/";
  return uri && g_str_has_prefix(uri, prefix.c_str());
}

bool opens_outside(const char* uri) {
  return g_str_has_prefix(uri, "http://") || g_str_has_prefix(uri, "https://") ||
         g_str_has_prefix(uri, "mailto:") || g_str_has_prefix(uri, "tel:");
}

void open_in_system_browser(const char* uri) {
  g_app_info_launch_default_for_uri_async(uri, nullptr, nullptr, nullptr, nullptr);
}

// Links that the user follows to other sites open in the user's browser instead of replacing
// the console; pages meant for a new window open in place (the host has one window). Other
// loads (frames inside a page, the page's own navigations) are WebKit's to decide: the bridge
// serves only the host's own pages wherever the view goes.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri) return FALSE;
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    if (is_own_page(uri)) {
      webkit_web_view_load_uri(view, uri);
    } else if (opens_outside(uri)) {
      open_in_system_browser(uri);
    }
    return TRUE;
  }
  if (opens_outside(uri) &&
      webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    webkit_policy_decision_ignore(decision);
    open_in_system_browser(uri);
    return TRUE;
  }
  return FALSE;
}

// Desktop notifications are the console's own feature; everything else stays denied.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) &&
      is_own_page(webkit_web_view_get_uri(view))) {
    webkit_permission_request_allow(request);
  } else {
    webkit_permission_request_deny(request);
  }
  return TRUE;
}

// Downloads (exports the console makes, attachments) go to the user's download directory and
// never replace a file that is already there.
gboolean on_decide_destination(WebKitDownload* download, gchar* suggested, gpointer) {
  const char* special = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  std::filesystem::path dir = special ? std::filesystem::path(special)
                                      : std::filesystem::path(g_get_home_dir()) / "Downloads";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::filesystem::path target = unique_download_path(dir, suggested ? suggested : "");
  char* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
  if (!uri) return FALSE;  // WebKit's own choice then
  webkit_download_set_destination(download, uri);
  g_free(uri);
  return TRUE;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), nullptr);
}

void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                               gpointer) {
  if (reason == WEBKIT_WEB_PROCESS_CRASHED) webkit_web_view_reload(view);
}

GList* load_icons() {
  GList* icons = nullptr;
  const ContentTable& table = icon_content();
  for (const char* name : {"/32x32.png", "/128x128.png", "/128x128@2x.png"}) {
    const ContentEntry* entry = find_entry(table, name);
    if (!entry) continue;
    try {
      std::string png = read_entry(table, *entry);
      GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
      if (!loader) continue;
      if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(),
                                  nullptr) &&
          gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) {
          icons = g_list_append(icons, g_object_ref(pixbuf));
        }
      }
      g_object_unref(loader);
    } catch (const std::exception&) {
      // A broken icon leaves the window with the desktop's default icon.
    }
  }
  return icons;
}

}  // namespace

HostApp::HostApp(HostSettings settings) : settings_(std::move(settings)) {
  app_ = gtk_application_new(kApplicationId, G_APPLICATION_DEFAULT_FLAGS);
  g_signal_connect(app_, "startup", G_CALLBACK(on_startup), this);
  g_signal_connect(app_, "activate", G_CALLBACK(on_activate), this);
  g_signal_connect(app_, "shutdown", G_CALLBACK(on_shutdown), this);
}

HostApp::~HostApp() {
  g_object_unref(app_);
}

int HostApp::run(int argc, char** argv) {
  auto on_signal = [](gpointer self) -> gboolean {
    static_cast<HostApp*>(self)->close_all_windows();
    return G_SOURCE_CONTINUE;
  };
  guint sources[] = {g_unix_signal_add(SIGTERM, on_signal, this),
                     g_unix_signal_add(SIGINT, on_signal, this),
                     g_unix_signal_add(SIGHUP, on_signal, this)};
  int status = g_application_run(G_APPLICATION(app_), argc, argv);
  for (guint id : sources) g_source_remove(id);
  if (status == 0 && settings_.test_hook.enabled()) status = settings_.test_hook.exit_status();
  return status;
}

// Runs in the primary instance only, so a second start never touches the cookie jar.
void HostApp::on_startup(GApplication*, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  // The two native facilities, biometric verification first, then the HTTP client, which
  // opens its cookie jar as it starts.
  std::string ignored;  // the value was checked before the application was built
  self->biometric_ = make_biometric_prompt(self->settings_.biometric_test.c_str(), ignored);
  self->http_ = std::make_unique<NativeHttpClient>(UrlScope(self->settings_.public_origin),
                                                   cookie_jar_file());
  self->commands_ =
      std::make_unique<CommandRouter>(*self->http_, *self->biometric_, process_environment());
  GList* icons = load_icons();
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);
}

void HostApp::on_activate(GApplication*, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  if (const HostWindow* main = self->find_window(kMainWindow.label)) {
    gtk_window_present(main->window);  // started again: bring the one window forward
    return;
  }
  self->create_main_window();
  self->run_setup_step();
}

void HostApp::on_shutdown(GApplication*, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  self->windows_.clear();
  self->commands_.reset();
  self->http_.reset();  // stops the transfers and writes the cookie jar back
  self->biometric_.reset();
}

void HostApp::create_main_window() {
  std::string data_dir = (app_data_dir() / "webview").string();
  std::string cache_dir = (app_cache_dir() / "webview").string();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
      "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  register_content_scheme(context, console_content());
  g_signal_connect(context, "download-started", G_CALLBACK(on_download_started), nullptr);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                            "user-content-manager", content, nullptr));
  g_object_unref(context);
  install_ipc_bridge(content, view, *commands_);
  g_object_unref(content);

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  if (settings_.test_hook.enabled()) {
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
  }

  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), nullptr);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), nullptr);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);

  GtkWidget* window = gtk_application_window_new(app_);
  gtk_widget_set_name(window, kMainWindow.label);
  gtk_window_set_title(GTK_WINDOW(window), kMainWindow.title);
  gtk_window_set_default_size(GTK_WINDOW(window), kMainWindow.width, kMainWindow.height);
  GdkGeometry hints{};
  hints.min_width = kMainWindow.min_width;
  hints.min_height = kMainWindow.min_height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show(GTK_WIDGET(view));

  std::string first_page = std::string(kContentOrigin) + kMainWindow.initial_path;
  webkit_web_view_load_uri(view, first_page.c_str());
  windows_.push_back(HostWindow{kMainWindow.label, GTK_WINDOW(window), view});
  // Forget the window once it is gone, so nothing reaches it afterwards.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget* gone, gpointer data) {
                     auto& windows = static_cast<HostApp*>(data)->windows_;
                     std::erase_if(windows, [gone](const HostWindow& w) {
                       return GTK_WIDGET(w.window) == gone;
                     });
                   }),
                   this);
}

// Once the window exists: title, show, focus, page flags. Each step that cannot be done is
// passed over; none of them stops the host.
void HostApp::run_setup_step() {
  const HostWindow* main = find_window(kMainWindow.label);
  if (!main || !main->window || !main->view) return;
  gtk_window_set_title(main->window, kMainWindow.title);
  gtk_widget_show(GTK_WIDGET(main->window));
  gtk_window_present(main->window);
  gtk_widget_grab_focus(GTK_WIDGET(main->view));
  // The flags belong to the page's document, so they are set when a page has loaded (the
  // first one included) and again after every full reload.
  flags_armed_ = true;
}

void HostApp::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  auto* self = static_cast<HostApp*>(data);
  if (event == WEBKIT_LOAD_STARTED || event == WEBKIT_LOAD_REDIRECTED) {
    // The window going to one of the service's console pages (where Arattai's consent sends the
    // user back) gets the host's own copy, which holds the session; the service's web page
    // would not be signed in. Frames inside a page are left alone.
    const char* uri = webkit_web_view_get_uri(view);
    if (auto own =
            uri ? own_page_for(uri, self->settings_.public_origin, kContentOrigin) : std::nullopt) {
      webkit_web_view_load_uri(view, own->c_str());
      return;
    }
  }
  if (event == WEBKIT_LOAD_STARTED) self->settings_.test_hook.page_load_started();
  if (event != WEBKIT_LOAD_FINISHED || !self->flags_armed_) return;
  if (!is_own_page(webkit_web_view_get_uri(view))) return;
  webkit_web_view_evaluate_javascript(view, page_flag_script(), -1, nullptr, nullptr, nullptr,
                                      nullptr, nullptr);
  if (self->settings_.test_hook.enabled()) {
    if (const HostWindow* main = self->find_window(kMainWindow.label)) {
      self->settings_.test_hook.run(view, main->window);
    }
  }
}

const HostApp::HostWindow* HostApp::find_window(const std::string& label) const {
  for (const auto& w : windows_) {
    if (w.label == label) return &w;
  }
  return nullptr;
}

void HostApp::close_all_windows() {
  if (windows_.empty()) {
    g_application_quit(G_APPLICATION(app_));
    return;
  }
  for (const auto& w : windows_) gtk_window_close(w.window);
}

}  // namespace vornic::desktop
