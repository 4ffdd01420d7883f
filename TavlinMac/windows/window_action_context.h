#pragma once

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/windows/window_services.h"
#include "platform/own_windows.h"

namespace tavlin {

class InjectionEngine;

// What the window actions share: the platform, this program's own windows and the engine whose lanes
// they run on. The engine is attached once it exists and must outlive every call.
struct WindowActionContext {
    WindowServices services;
    // None: this program's windows are treated like any other's.
    std::shared_ptr<OwnWindows> ownWindows;
    // This program's application identifier; close-all leaves its windows alone.
    std::string ownBundleID;
    std::atomic<InjectionEngine*> engine = nullptr;

    Accessibility* ax() const { return services.accessibility.get(); }
    // The usable area of the screen holding `window`: the work area asked on the main thread (0.8 s),
    // else guessed from the display bounds.
    Rect visibleFrameForWindow(const Rect& window) const;
    // The work area of the screen holding `window`; main thread.
    Rect screenFrames(const Rect& window) const;
    // The main display's bounds; empty when unknown.
    Rect mainDisplayBounds() const;
};

}  // namespace tavlin
