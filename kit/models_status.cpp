#include "kit/models_status.h"

#include "base/strings.h"

namespace tavlin {

CVSessionMode PingStatus::effectiveSessionMode() const {
    if (sessionMode) return *sessionMode;
    if (!mode) return CVSessionMode::desktop;
    // Narrower than parseLenient: no trimming and no one-letter forms.
    const std::string word = asciiLowercased(*mode);
    if (word == "prelogin" || word == "pre_login") return CVSessionMode::preLogin;
    if (word == "locked") return CVSessionMode::locked;
    return CVSessionMode::desktop;
}

std::vector<std::string> PingStatus::effectiveCapabilities() const {
    if (capabilities && !capabilities->empty()) return *capabilities;
    return HostCapability::defaults(effectivePlatform());
}

}  // namespace tavlin
