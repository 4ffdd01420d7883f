#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tavlin::platform {

// Installing and removing the system part a feature needs (the camera's kernel device).
struct SystemExtensionResult {
    bool ok = false;
    // On failure: where it failed ("v4l2loopback"), the status and the last thing the system said.
    std::string domain;
    int64_t code = 0;
    std::string message;
    // The change takes effect only after the computer restarts (a successful request).
    bool afterRestart = false;
    // On failure, how it ended as a machine word the desktop turns into its text ("cancelled" for a
    // dismissed password window, "auth_denied", "script_failed"…); empty when the activator has none.
    std::string reason = std::string();
};

// The activator's own failure when the part to install is not where the program carries it.
inline constexpr const char* systemExtensionErrorDomain = "SystemExtensions";
inline constexpr int64_t extensionNotFoundCode = 4;

class SystemExtensions {
  public:
    virtual ~SystemExtensions() = default;
    // Blocking; may ask the user for an administrator's authorisation.
    virtual SystemExtensionResult activate() = 0;
    virtual SystemExtensionResult deactivate() = 0;
    // The same, telling first (on the calling thread, before the result) when the system waits for
    // the user to approve it elsewhere; the result then comes once the user has decided.
    virtual SystemExtensionResult activate(const std::function<void()>& needsUserApproval) {
        (void)needsUserApproval;
        return activate();
    }
};

}  // namespace tavlin::platform
