/*
 * Works out the per-user data and cache directories: one environment override, when non-empty,
 * decides both, otherwise GLib's user directories get the application id appended; paths are only
 * computed here, nothing is created.
 */
#include "app_paths.h"

#include <glib.h>

#include <cstdlib>

#include "host_identity.h"

namespace vornic::desktop {

namespace {

const char* data_dir_override() {
  const char* v = std::getenv("VORNIC_DESKTOP_DATA_DIR");
  return v && *v ? v : nullptr;
}

}  // namespace

std::filesystem::path app_data_dir() {
  if (const char* dir = data_dir_override()) return dir;
  return std::filesystem::path(g_get_user_data_dir()) / kApplicationId;
}

std::filesystem::path app_cache_dir() {
  if (const char* dir = data_dir_override()) return std::filesystem::path(dir) / "cache";
  return std::filesystem::path(g_get_user_cache_dir()) / kApplicationId;
}

}  // namespace vornic::desktop
