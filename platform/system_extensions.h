#pragma once

#include <cstdint>
#include <string>

namespace tavlin::platform {

// Installing and removing the system part a feature needs (the camera's kernel device).
struct SystemExtensionResult {
    bool ok = false;
    // On failure: where it failed ("v4l2loopback"), the status and the last thing the system said.
    std::string domain;
    int64_t code = 0;
    std::string message;
};

class SystemExtensions {
  public:
    virtual ~SystemExtensions() = default;
    // Blocking; may ask the user for an administrator's authorisation.
    virtual SystemExtensionResult activate() = 0;
    virtual SystemExtensionResult deactivate() = 0;
};

}  // namespace tavlin::platform
