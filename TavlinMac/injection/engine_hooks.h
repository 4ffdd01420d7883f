#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "TavlinMac/injection/cursor_surface.h"
#include "TavlinMac/transport/server/services/injection_engine.h"
#include "kit/packet.h"
#include "platform/geometry.h"

namespace tavlin {

// The operations of the engine that other components carry out. Each default does nothing, so an
// engine built without them moves the pointer and clicks, and ignores the rest.

// Scrolling and pinch gestures; called on the mouse lane.
class ScrollHandler {
  public:
    virtual ~ScrollHandler() = default;
    // Phases are the platform's raw scroll and momentum phase values.
    virtual void scroll(uint32_t /*phase*/, uint32_t /*momentum*/, double /*dx*/, double /*dy*/) {}
    virtual void magnify(uint32_t /*phase*/, double /*delta*/) {}
    // A left click or a short left press-and-release at `point`.
    virtual void armScrollAnchorsAfterClick(uint64_t /*nowNs*/, Point /*point*/) {}
    // Closes open scroll phases and forgets every gesture and pinch in progress.
    virtual void resetScrollRouting() {}
    // A background surface probe at `point` found `snapshot`.
    virtual void surfaceProbed(Point /*point*/, const CursorSurfaceSnapshot& /*snapshot*/) {}
};

// Key combinations, typing and the app switcher; called on the key lane.
class KeyHandler {
  public:
    virtual ~KeyHandler() = default;
    virtual void keyCombo(const std::string& /*spec*/, int /*repeatCount*/) {}
    virtual void typeDelta(int /*backspaces*/, const std::string& /*text*/, bool /*pressReturn*/) {}
    // Lets go of a held app switcher.
    virtual void releaseAppSwitcher() {}
    virtual void releaseAppSwitcherIfHeld() {}
};

// Window grabs and media scrubbing; called on the mouse lane unless noted.
class WindowMediaHandler {
  public:
    using Completion = InjectionEngineInterface::MediaScrubCompletion;

    virtual ~WindowMediaHandler() = default;
    virtual void winMoveBy(double /*dx*/, double /*dy*/) {}
    virtual void winResizeBy(double /*dw*/, double /*dh*/) {}
    virtual void winScaleBy(double /*factor*/) {}
    virtual void winMoveAndScale(double /*dx*/, double /*dy*/, double /*factor*/) {}
    // Ends a window grab without posting anything.
    virtual void endWindowGrab() {}

    // Whether a finished scrub is still closing; pointer motion waits for it.
    virtual bool scrubCancelPending() { return false; }
    virtual void quickTimeFlick(bool /*forward*/, Completion /*progress*/) {}
    virtual void scrubStep(CVMediaScrubPhase /*phase*/, Completion /*progress*/, double /*deltaX*/,
                           double /*precision*/) {}
    // Drops a scrub in progress without posting anything.
    virtual void endScrub() {}

    // Any thread.
    virtual MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& /*app*/, bool /*bypassCache*/) {
        return {};
    }
    virtual void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
        if (completion) completion(false);
    }
};

// Classifies what lies under the pointer. The defaults know of no surface but the standard one.
class SurfaceProbe {
  public:
    virtual ~SurfaceProbe() = default;
    // A background probe; called on the surface-probe queue, one at a time.
    virtual void probe(Point /*point*/) {}
    // How the probe asks the engine for a background probe; empty detaches it. Any thread.
    virtual void attach(std::function<void(Point)> /*reserve*/) {}

    // The snapshots of the scroll and zoom paths; called on the mouse lane.
    virtual CursorSurfaceSnapshot surfaceSnapshotForGesture(uint64_t /*nowNs*/, bool /*allowSync*/,
                                                            Point /*point*/) {
        return {};
    }
    virtual QuickSurfaceSnapshot quickSurfaceSnapshot(uint64_t /*nowNs*/, Point /*point*/) { return {}; }
    virtual CursorSurfaceSnapshot cachedSurfaceSnapshot(uint64_t /*nowNs*/, Point /*point*/) { return {}; }
};

// Per-application behaviour; any thread.
class BehaviorProfiles {
  public:
    virtual ~BehaviorProfiles() = default;
    // Whether the application wants relative pointer motion (games, remote desktops).
    virtual bool prefersRelativeMouse(const std::string& /*identifier*/, const std::string& /*name*/) {
        return false;
    }
};

// Presentation slides; any thread.
class PresenterStepper {
  public:
    virtual ~PresenterStepper() = default;
    virtual void stepSlide(int /*delta*/) {}
};

// Told of every pointer move packet, dropped or not; any thread.
class MotionObserver {
  public:
    virtual ~MotionObserver() = default;
    virtual void noteMotion(double /*dx*/, double /*dy*/) {}
};

// Empty members get the do-nothing defaults.
struct EngineHooks {
    std::shared_ptr<ScrollHandler> scroll = nullptr;
    std::shared_ptr<KeyHandler> keys = nullptr;
    std::shared_ptr<WindowMediaHandler> windowMedia = nullptr;
    std::shared_ptr<SurfaceProbe> surfaceProbe = nullptr;
    std::shared_ptr<BehaviorProfiles> profiles = nullptr;
    std::shared_ptr<PresenterStepper> presenter = nullptr;
    std::shared_ptr<MotionObserver> motion = nullptr;
};

}  // namespace tavlin
