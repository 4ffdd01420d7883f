#include "TavlinMac/windows/window_action_context.h"

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/rail_snapshot.h"
#include "TavlinMac/windows/window_geometry.h"

namespace tavlin {

Rect WindowActionContext::mainDisplayBounds() const {
    if (!services.displays) return {};
    const auto main = services.displays->mainDisplay();
    return main ? main->bounds : Rect{};
}

Rect WindowActionContext::screenFrames(const Rect& window) const {
    std::vector<ScreenFrame> screens;
    if (services.displays) {
        for (const auto& display : services.displays->activeDisplays()) {
            if (display.bounds.isEmpty()) continue;
            std::optional<Rect> visible = services.windows ? services.windows->visibleFrame(display.bounds)
                                                           : std::nullopt;
            screens.push_back({display.bounds, visible.value_or(display.bounds)});
        }
    }
    return visibleFrameAmongScreens(screens, window, mainDisplayBounds());
}

Rect WindowActionContext::visibleFrameForWindow(const Rect& window) const {
    if (InjectionEngine* e = engine.load()) {
        if (auto frame = e->runOnMainSync(0.8, [this, window] { return screenFrames(window); })) return *frame;
    }
    return visibleFrameFromDisplayBounds(activeDisplayBounds(services.displays.get()), window, mainDisplayBounds());
}

}  // namespace tavlin
