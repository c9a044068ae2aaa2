// Runs the GLib main loop in tests until a condition holds (or a generous limit passes).
#pragma once

#include <glib.h>

#include <chrono>
#include <functional>

inline bool run_until(const std::function<bool()>& done, int limit_ms = 10000) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(200);
  }
  return true;
}
