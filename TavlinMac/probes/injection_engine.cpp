#include "TavlinMac/probes/injection_engine.h"

#include <utility>

#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/probes/cursor_surface_probe.h"
#include "TavlinMac/probes/engine_probes.h"
#include "TavlinMac/probes/menu_discovery.h"
#include "TavlinMac/probes/selection_probe.h"

namespace tavlin {

EngineProbeFactories engineProbeFactories() {
    EngineProbeFactories factories;
    factories.surfaceProbe = [](InjectionEngineCore& engine) -> std::shared_ptr<SurfaceProbe> {
        CursorSurfaceProbe::Dependencies probe;
        probe.accessibility = engine.accessibility();
        probe.workspace = engine.workspace();
        probe.clock = engine.clock();
        probe.ownWindowActiveStamp = [&engine] { return engine.ownWindowActiveStamp(); };
        probe.ownPID = InjectionEngineCore::ownPID();
        probe.preLoginMode = engine.isPreLoginMode();
        return std::make_shared<CursorSurfaceProbe>(std::move(probe));
    };
    factories.menus = [](InjectionEngineCore& engine) -> std::shared_ptr<MenuDiscovery> {
        AppMenuDiscovery::Dependencies menus{engine.accessibility()};
        // Menu key equivalents become specs that read on the layout the keys are posted on.
        const std::shared_ptr<KeyboardLayoutResolver> resolver = engine.keyboardLayoutResolver();
        menus.keys.isKeyToken = [resolver](const std::string& token) {
            return keyCodeForToken(token, *resolver->currentMap().chars).has_value();
        };
        menus.keys.plusNeedsShift = [resolver] {
            const auto stroke = resolver->keyStroke('+');
            return !stroke || stroke->shift;
        };
        return std::make_shared<AppMenuDiscovery>(std::move(menus));
    };
    factories.probes = [](InjectionEngineCore& engine, std::function<bool()> isSystemIBeamCursor) {
        return makeAccessibilityEngineProbes(engine, std::move(isSystemIBeamCursor));
    };
    return factories;
}

InjectionEngine::InjectionEngine(bool preLoginMode, Dependencies dependencies)
    : InjectionEngineCore(preLoginMode, std::move(dependencies), engineProbeFactories()) {}

std::optional<Rect> InjectionEngine::axFrame(AccessibilityElement element) {
    return SelectionProbe::axFrame(*accessibility(), element);
}

}  // namespace tavlin
