#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/services/app_behavior_profile.h"
#include "TavlinMac/services/cursor_surface.h"
#include "TavlinMac/services/engine_types.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "TavlinMac/services/rail_window_item.h"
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
    // Parses `spec` on the current layout and posts it, repeated; no pseudo-specs. Blocks the lane
    // for the pauses between the events.
    virtual void postKeyCombo(const std::string& /*spec*/, int /*repeatCount*/) {}
    // Lets go of a held app switcher.
    virtual void releaseAppSwitcher() {}
    virtual void releaseAppSwitcherIfHeld() {}
};

// The actions behind the key lane's action words (zoom, navigation, app switcher, media keys), and
// the front-window title they and typing read; called on the key lane.
class KeyActions {
  public:
    virtual ~KeyActions() = default;
    virtual void performZoom(bool /*zoomIn*/, int /*repeatCount*/) {}
    virtual void performHorizontalNav(bool /*back*/) {}
    virtual void quickAppSwitch(bool /*forward*/) {}
    // `steps` 1 to 8.
    virtual void holdAppSwitch(bool /*forward*/, int /*steps*/) {}
    virtual void cancelAppSwitch() {}
    // Lets go of a held app switcher; nothing when none is held.
    virtual void releaseAppSwitcher() {}
    // keyType: 16 play/pause, 17 next, 18 previous.
    virtual void postMediaKey(int /*keyType*/, int /*repeatCount*/) {}
    // The title of the application's front window; absent when none can be read.
    virtual std::optional<std::string> frontWindowTitle(int32_t /*pid*/) { return std::nullopt; }
};

// The rail as the phone lists it: rows in rail order, the active row and whether the rail is locked.
struct WindowRailList {
    std::vector<RailWindowItem> rows;
    int activeIndex = 0;
    bool locked = false;
};

// The window rail: the phone's strip of open windows; called on the key lane unless noted.
class WindowRailActions {
  public:
    virtual ~WindowRailActions() = default;
    // On the caller's thread (the HTTP server's); never waits for the key lane.
    virtual WindowRailList windowRailList() { return {}; }
    virtual void focusRailItem(const std::string& /*itemID*/) {}
    virtual void closeRailItem(const std::string& /*itemID*/) {}
    virtual void stepWindowRail(int /*delta*/) {}
    // The front application changed; the rail's bookkeeping follows it.
    virtual void frontAppChanged(int32_t /*pid*/, const std::string& /*bundleID*/) {}
    // Queues one peek step on the key lane; any thread. False when the rail cannot peek.
    virtual bool windowPeek(const std::string& /*action*/, const std::optional<std::string>& /*windowID*/) {
        return false;
    }
};

// What the front application's menus offer (zoom, back and forward shortcuts, a slide show), cached
// per process and window title. Any thread.
class MenuDiscovery {
  public:
    virtual ~MenuDiscovery() = default;
    // A cache lookup that never reads an accessibility tree; absent when pid < 1 or nothing is cached.
    virtual std::optional<AppMenuCapabilities> menuCapabilities(int32_t /*pid*/,
                                                                const std::string& /*windowTitle*/) {
        return std::nullopt;
    }
    // Walks the application's menus and caches what it finds. Blocking: call it on a background lane.
    virtual AppMenuCapabilities discoverMenus(int32_t /*pid*/, const std::string& /*windowTitle*/) {
        return {};
    }
    // Forgets the entries of `pid`, or every entry when absent.
    virtual void invalidateMenuCache(std::optional<int32_t> /*pid*/) {}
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

// The window grab from one handler, media scrubbing, the media scene and the panel probe from another.
class SplitWindowMediaHandler final : public WindowMediaHandler {
  public:
    SplitWindowMediaHandler(std::shared_ptr<WindowMediaHandler> windows, std::shared_ptr<WindowMediaHandler> media)
        : windows_(windows ? std::move(windows) : std::make_shared<WindowMediaHandler>()),
          media_(media ? std::move(media) : std::make_shared<WindowMediaHandler>()) {}

    void winMoveBy(double dx, double dy) override { windows_->winMoveBy(dx, dy); }
    void winResizeBy(double dw, double dh) override { windows_->winResizeBy(dw, dh); }
    void winScaleBy(double factor) override { windows_->winScaleBy(factor); }
    void winMoveAndScale(double dx, double dy, double factor) override {
        windows_->winMoveAndScale(dx, dy, factor);
    }
    void endWindowGrab() override { windows_->endWindowGrab(); }

    bool scrubCancelPending() override { return media_->scrubCancelPending(); }
    void quickTimeFlick(bool forward, Completion progress) override {
        media_->quickTimeFlick(forward, std::move(progress));
    }
    void scrubStep(CVMediaScrubPhase phase, Completion progress, double deltaX, double precision) override {
        media_->scrubStep(phase, std::move(progress), deltaX, precision);
    }
    void endScrub() override { media_->endScrub(); }
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) override {
        return media_->mediaSceneStatus(app, bypassCache);
    }
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override {
        media_->isSiriOrNotificationPanelVisible(std::move(completion));
    }

  private:
    std::shared_ptr<WindowMediaHandler> windows_;
    std::shared_ptr<WindowMediaHandler> media_;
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
    // The last snapshot any probe stored, wherever it was taken; any thread.
    virtual TimedSurfaceSnapshot latestSurfaceSnapshot() { return {}; }
};

// What the engine asks of the probes that read other programs' accessibility trees. The defaults
// find nothing.
class EngineProbes {
  public:
    virtual ~EngineProbes() = default;
    // Whether text can be typed at the pointer, secure keyboard entry applied; blocking, for the
    // accessibility lane.
    virtual EditableCheckResult editableProbeOnLane(const SessionSecurityState& /*security*/,
                                                    const std::optional<LastDragSelection>& /*lastDrag*/) {
        return {};
    }
    // Whether selected text lies at the pointer; blocking, for the accessibility lane.
    virtual bool selectionProbeOnLane(const std::optional<LastDragSelection>& /*lastDrag*/) { return false; }
    // Asks the application of `pid` to build its accessibility tree, once per process; any thread.
    virtual bool ensureManualAccessibility(int32_t /*pid*/, bool /*synchronously*/) { return false; }
    // The title of the application's front window; absent when none can be read. Any thread.
    virtual std::optional<std::string> frontWindowTitle(int32_t /*pid*/) { return std::nullopt; }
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
    std::shared_ptr<KeyActions> keyActions = nullptr;
    std::shared_ptr<WindowRailActions> windowRail = nullptr;
    std::shared_ptr<MenuDiscovery> menus = nullptr;
    std::shared_ptr<WindowMediaHandler> windowMedia = nullptr;
    std::shared_ptr<SurfaceProbe> surfaceProbe = nullptr;
    std::shared_ptr<BehaviorProfiles> profiles = nullptr;
    std::shared_ptr<PresenterStepper> presenter = nullptr;
    std::shared_ptr<MotionObserver> motion = nullptr;
};

}  // namespace tavlin
