#pragma once

#include <functional>
#include <memory>

#include "TavlinMac/services/engine_hooks.h"

namespace tavlin {

class InjectionEngineCore;

// The engine's probes over the accessibility tree: manual accessibility, the selection and
// editable-field probes, and the front window's title. `isSystemIBeamCursor` is asked on the main
// thread through the engine (empty: never the I-beam).
std::shared_ptr<EngineProbes> makeAccessibilityEngineProbes(InjectionEngineCore& engine,
                                                            std::function<bool()> isSystemIBeamCursor);

}  // namespace tavlin
