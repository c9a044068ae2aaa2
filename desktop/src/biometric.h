// Biometric user verification. Linux desktops have no system-wide prompt of this kind, so the
// host's real backend reports "not available"; a test backend stands in for a prompt whose
// outcome the test chooses.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace vornic::desktop {

struct BiometricStatus {
  bool available;
  std::string biometry_type;         // "none" when unavailable
  std::optional<std::string> error;  // why it is unavailable
};

class BiometricPrompt {
 public:
  // Empty `error` means the user was verified.
  using Done = std::function<void(std::optional<std::string> error)>;

  virtual ~BiometricPrompt() = default;
  virtual BiometricStatus status() const = 0;
  // Shows the prompt with `reason`; `done` runs later on the main loop, exactly once.
  virtual void authenticate(const std::string& reason, Done done) = 0;
};

inline constexpr const char* kBiometricUnavailable =
    "Biometric authentication is not available on this device";
inline constexpr const char* kBiometricCancelled = "User cancelled the authentication";
inline constexpr const char* kBiometricFailed = "Biometric authentication failed";

// The backend for the value of VORNIC_DESKTOP_BIOMETRIC: unset or empty gives the system
// backend (not available); "success", "cancel" or "failure" a test backend that answers so.
// Any other value is refused with a message in `error` (and the system backend is returned).
std::unique_ptr<BiometricPrompt> make_biometric_prompt(const char* test_outcome,
                                                       std::string& error);

}  // namespace vornic::desktop
