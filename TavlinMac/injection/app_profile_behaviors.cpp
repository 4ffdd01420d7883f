#include "TavlinMac/injection/app_profile_behaviors.h"

#include "TavlinMac/injection/app_compatibility_engine.h"

namespace tavlin {

bool AppProfileBehaviors::prefersRelativeMouse(const std::string& identifier, const std::string& name) {
    // The window title plays no part in this decision, and a phone application is no game by itself.
    return AppCompatibilityEngine::profile(identifier, name, "", false).prefersRelativeMouseWhenLocked;
}

}  // namespace tavlin
