#pragma once

#include <string>

#include "TavlinMac/services/engine_hooks.h"

namespace tavlin {

// The engine's per-application behaviour, answered by the application classifier.
class AppProfileBehaviors : public BehaviorProfiles {
  public:
    bool prefersRelativeMouse(const std::string& identifier, const std::string& name) override;
};

}  // namespace tavlin
