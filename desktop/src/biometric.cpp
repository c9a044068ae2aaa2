/*
 * Supplies the two prompt backends and the factory that picks one from a setting's text. Neither
 * backend shows any interface: both hand their answer to a one-shot GLib timer, so the callback
 * runs from the main loop after authenticate() has returned. A main loop must therefore be running
 * for an answer to arrive.
 */
#include "biometric.h"

#include <glib.h>

#include <string_view>
#include <utility>

namespace vornic::desktop {

namespace {

// Runs `done` with `error` from the main loop, as a real prompt would answer later.
void answer_later(BiometricPrompt::Done done, std::optional<std::string> error, guint delay_ms) {
  struct Pending {
    BiometricPrompt::Done done;
    std::optional<std::string> error;
  };
  // Owned by the timer source from here on; the destroy notify below deletes it once the source is
  // removed.
  auto* p = new Pending{std::move(done), std::move(error)};
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, delay_ms,
      [](gpointer data) -> gboolean {
        auto* pending = static_cast<Pending*>(data);
        pending->done(std::move(pending->error));
        // Ends the timer after one shot, which keeps the answer to exactly one call.
        return G_SOURCE_REMOVE;
      },
      p, [](gpointer data) { delete static_cast<Pending*>(data); });
}

class UnavailablePrompt final : public BiometricPrompt {
 public:
  BiometricStatus status() const override { return {false, "none", kBiometricUnavailable}; }
  void authenticate(const std::string&, Done done) override {
    // Even with a delay of 0 the callback waits for the main loop, so callers never see it run
    // inside authenticate().
    answer_later(std::move(done), std::string(kBiometricUnavailable), 0);
  }
};

// Test facility: a prompt that "asks" for a moment and then answers with a fixed outcome.
class ScriptedPrompt final : public BiometricPrompt {
 public:
  explicit ScriptedPrompt(std::optional<std::string> outcome) : outcome_(std::move(outcome)) {}
  BiometricStatus status() const override { return {true, "fingerprint", std::nullopt}; }
  void authenticate(const std::string&, Done done) override {
    // The outcome is copied, not moved, so repeated calls get the same answer.
    answer_later(std::move(done), outcome_, 50);
  }

 private:
  std::optional<std::string> outcome_;
};

}  // namespace

std::unique_ptr<BiometricPrompt> make_biometric_prompt(const char* test_outcome,
                                                       std::string& error) {
  error.clear();
  // Null and empty text are treated alike, and matching is case-sensitive: "Success" ends in the
  // error below.
  std::string_view v = test_outcome ? test_outcome : "";
  if (v.empty()) return std::make_unique<UnavailablePrompt>();
  if (v == "success") return std::make_unique<ScriptedPrompt>(std::nullopt);
  if (v == "cancel") return std::make_unique<ScriptedPrompt>(std::string(kBiometricCancelled));
  if (v == "failure") return std::make_unique<ScriptedPrompt>(std::string(kBiometricFailed));
  error =
      "VORNIC_DESKTOP_BIOMETRIC must be success, cancel or failure, got \"" + std::string(v) + "\"";
  return std::make_unique<UnavailablePrompt>();
}

}  // namespace vornic::desktop
