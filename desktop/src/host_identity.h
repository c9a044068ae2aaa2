// The host's fixed identity and the one window it opens.
#pragma once

namespace vornic::desktop {

inline constexpr const char* kProductName = "Vornic";
inline constexpr const char* kVersion = "1.0.0";
inline constexpr const char* kApplicationId = "app.vornic.desktop";

// The host's own content origin and the plain-HTTP local origin form; the console's desktop
// detection tests for both.
inline constexpr const char* kContentScheme = "vornic";
inline constexpr const char* kContentHost = "localhost";
inline constexpr const char* kContentOrigin = "vornic://localhost";
inline constexpr const char* kLocalHttpOrigin = "http://vornic.localhost";

// The operating-system name the device information and the page's namespace object report.
inline constexpr const char* kPlatform = "linux";

struct WindowSpec {
  const char* label;
  const char* title;
  const char* initial_path;
  int width;
  int height;
  int min_width;
  int min_height;
};

inline constexpr WindowSpec kMainWindow{"main", "Vornic", "/login", 1360, 860, 1024, 680};

}  // namespace vornic::desktop
