#pragma once

#include <optional>

#include "TavlinMac/injection/injection_engine_core.h"
#include "platform/accessibility.h"
#include "platform/geometry.h"

namespace tavlin {

// The input engine with the parts that read other programs in place: the cursor's surface probe,
// menu discovery, and the editable-field, selection and window-title probes. Hooks given in the
// dependencies replace the surface probe and the menus as before. This is the engine the program runs.
class InjectionEngine final : public InjectionEngineCore {
  public:
    explicit InjectionEngine(bool preLoginMode, Dependencies dependencies = {});

    // The frame of an element, for the probes and the window actions.
    std::optional<Rect> axFrame(AccessibilityElement element);
};

// How the engine makes the probes of this folder.
EngineProbeFactories engineProbeFactories();

}  // namespace tavlin
