// Where the host keeps its files: the per-user application directory and its cache.
#pragma once

#include <filesystem>

namespace vornic::desktop {

// $VORNIC_DESKTOP_DATA_DIR when set (tests), else $XDG_DATA_HOME/app.vornic.desktop
// (by default ~/.local/share/app.vornic.desktop).
std::filesystem::path app_data_dir();

// <data dir>/cache under VORNIC_DESKTOP_DATA_DIR, else $XDG_CACHE_HOME/app.vornic.desktop.
std::filesystem::path app_cache_dir();

// The cookie jar of the native HTTP client.
inline std::filesystem::path cookie_jar_file() {
  return app_data_dir() / ".cookies";
}

}  // namespace vornic::desktop
