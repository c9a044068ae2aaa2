// vornic-desktop: the Vornic console in a native window.
//
// Environment:
//   PUBLIC_APP_URL             the service's public origin (default: fixed at build time)
//   VORNIC_DESKTOP_DATA_DIR    the per-user application directory (default under XDG_DATA_HOME)
//   VORNIC_DESKTOP_BIOMETRIC   test facility: success | cancel | failure
//   VORNIC_DESKTOP_TEST_SCRIPT test facility: see test_hook.h
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "biometric.h"
#include "host_app.h"
#include "host_identity.h"
#include "url_scope.h"

#ifndef VORNIC_PUBLIC_APP_URL
#error "VORNIC_PUBLIC_APP_URL must be defined by the build"
#endif

using namespace vornic::desktop;

int main(int argc, char** argv) {
  auto stop = [](const std::string& message) {
    std::fprintf(stderr, "vornic-desktop: %s\n", message.c_str());
    return 1;
  };

  const char* env_url = std::getenv("PUBLIC_APP_URL");
  std::string public_url = env_url && *env_url ? env_url : VORNIC_PUBLIC_APP_URL;
  std::optional<Origin> origin = parse_origin(public_url);
  if (!origin)
    return stop("PUBLIC_APP_URL must be an http or https URL, got \"" + public_url + "\"");

  const char* biometric = std::getenv("VORNIC_DESKTOP_BIOMETRIC");
  std::string error;
  make_biometric_prompt(biometric, error);
  if (!error.empty()) return stop(error);

  TestHook hook = TestHook::from_environment(error);
  if (!error.empty()) return stop(error);

  g_set_prgname(kApplicationId);
  g_set_application_name(kProductName);
  if (!gtk_init_check(&argc, &argv)) return stop("cannot open a display");

  HostApp app(HostSettings{*origin, biometric ? biometric : "", std::move(hook)});
  return app.run(argc, argv);
}
