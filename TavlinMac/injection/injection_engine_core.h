#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavlinMac/injection/display_geometry.h"
#include "TavlinMac/injection/live_texts.h"
#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/services/engine_types.h"
#include "TavlinMac/services/injection_engine_interface.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/main_thread.h"
#include "base/serial_queue.h"
#include "platform/accessibility.h"
#include "platform/displays.h"
#include "platform/event_poster.h"
#include "platform/session.h"
#include "platform/user_defaults.h"
#include "platform/workspace.h"

namespace tavlin {

class SerialQueue;
class KeyboardLayout;
class KeyboardLayoutResolver;
class ClipboardService;
class InjectionEngineCore;

// What the engine works with. Empty members get stand-ins that post nothing, report no display
// (so the 1920×1080 fallback geometry), no front application, no accessibility tree (so the standard
// surface everywhere), an unlocked screen and no keyboard layout (so the US layout); the clock
// defaults to the system clock and the main thread to the dispatcher installed in MainThread.
struct InjectionEngineDependencies {
    std::shared_ptr<EventPoster> poster = nullptr;
    std::shared_ptr<Displays> displays = nullptr;
    std::shared_ptr<Session> session = nullptr;
    std::shared_ptr<Workspace> workspace = nullptr;
    std::shared_ptr<Accessibility> accessibility = nullptr;
    std::shared_ptr<Clock> clock = nullptr;
    std::shared_ptr<MainThreadDispatcher> mainThread = nullptr;
    std::shared_ptr<KeyboardLayout> keyboardLayout = nullptr;
    // The system's accessibility settings (the scroll-gesture zoom switch); absent reads as all off.
    std::shared_ptr<UserDefaults> universalAccess = nullptr;
    EngineHooks hooks = {};
    // Whether the system cursor is the text I-beam; asked on the main thread. Empty: never.
    std::function<bool()> isSystemIBeamCursor = nullptr;
    // Where the line telling what a stop of typing dropped goes. Empty: the injection log.
    std::function<void(const std::string& line)> typingLog = nullptr;
};

// How the engine makes the parts that read other programs, which the probes supply: each is called
// once, while the engine is built. An empty one leaves that part a stand-in that finds nothing.
struct EngineProbeFactories {
    // Used where the dependencies' hooks bring no surface probe or no menu discovery.
    std::function<std::shared_ptr<SurfaceProbe>(InjectionEngineCore& engine)> surfaceProbe;
    std::function<std::shared_ptr<MenuDiscovery>(InjectionEngineCore& engine)> menus;
    // The editable-field, selection and window-title probes and manual accessibility; gets the
    // dependencies' I-beam test.
    std::function<std::shared_ptr<EngineProbes>(InjectionEngineCore& engine,
                                                std::function<bool()> isSystemIBeamCursor)>
        probes;
};

// The one input engine of a process: turns the phone's packets and the API's input commands into
// posted pointer, button, scroll and key events. Entry points check their arguments, queue the work on
// a lane and return; the lanes run it in order. State that belongs to a lane is touched only there;
// state shared with other threads sits in its own lock box. What reads other programs comes from
// `probes` (probes/injection_engine.h builds the engine with them).
class InjectionEngineCore : public InjectionEngineInterface {
  public:
    using Dependencies = InjectionEngineDependencies;

    using SessionSecurityCallback = std::function<void(const SessionSecurityState&)>;
    using WindowRailCallback = std::function<void(const std::optional<FrontAppSnapshot>&)>;
    using GainFunction = std::function<double(double speed, bool dragging)>;

    // `preLoginMode` is true only in the login-window agent: the session then counts as fully
    // restricted and is never asked, and motion schedules no surface probes.
    explicit InjectionEngineCore(bool preLoginMode, Dependencies dependencies = {},
                                 EngineProbeFactories probes = {});
    ~InjectionEngineCore() override;

    InjectionEngineCore(const InjectionEngineCore&) = delete;
    InjectionEngineCore& operator=(const InjectionEngineCore&) = delete;

    // ---- Life cycle and session ----

    bool isPreLoginMode() const { return isPreLoginMode_; }
    // Any thread.
    SessionSecurityState sessionSecurityState() override;
    // Called after the screen locks or unlocks, on the thread that reports it; replaces any earlier one.
    void setOnSessionSecurityChanged(SessionSecurityCallback callback);
    void setOnWindowRailSwitched(WindowRailCallback callback);
    WindowRailCallback onWindowRailSwitched() const;
    // Input can be posted.
    bool isAccessibilityTrusted() const;
    // This program's own window was shown, closed or acted on.
    void markOwnWindowActive();
    uint64_t ownWindowActiveStamp() const;
    static int32_t ownPID();

    // 0.65 at rest rising towards 8.5; a negative or non-finite speed counts as 0. `dragging` is unused.
    static double defaultGainCurve(double speed, bool dragging);
    // The gain used by moves that bring no time and no gain of their own.
    void setGainProvider(GainFunction gain);

    // Runs `body` on the main thread, waiting at most `timeout` seconds; absent after a time-out.
    template <class Fn>
    auto runOnMainSync(double timeout, Fn body) {
        std::shared_ptr<MainThreadDispatcher> dispatcher =
            mainThread_ ? mainThread_ : MainThread::installed();
        return MainThread::runSync(dispatcher.get(), timeout, std::move(body));
    }

    // ---- Display geometry (any thread) ----

    ScreenGeometry screenBounds();
    static Point clampToDisplays(Point point, const std::vector<Rect>& rects) {
        return tavlin::clampToDisplays(point, rects);
    }

    // ---- Packets and pointer ----

    void handlePacket(const CVPacket& packet) override;
    void handlePacket(const CVPacket& packet, const std::string& senderID) override;
    // dtMs: how long the finger took (0 when unknown); gain: replaces the curve when finite and
    // positive; samples: how many raw samples the delta sums (with dtMs 0).
    void moveRelative(uint16_t dtMs, std::optional<double> gain, int samples, double dx, double dy);
    // Absolute move to global points; with emitMove a mouse-moved event follows the warp.
    void gotoXY(bool emitMove, double x, double y);
    void scroll(uint32_t phase, uint32_t momentum, double dx, double dy);
    void magnify(uint32_t phase, double delta);
    void winDrag(double dx, double dy, double scale);
    void mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion progress, double deltaX,
                    double precision) override;
    // `senderID`: the phone that sent the text (empty: none known), whose removal stops it.
    void typeDelta(int backspaces, std::string text, bool pressReturn, std::string senderID = {});
    void keyCombo(std::string spec, int repeatCount);

    // ---- Keys and text (any thread) ----

    // keyCombo that returns once the key lane has run it, every event posted. Called on the key lane
    // itself it runs at once.
    void keyComboSync(const std::string& spec, int repeatCount);
    // Delivers a text through the clipboard and command-V, or types it when the session is restricted
    // or the clipboard cannot be written. Returns at once; the work is queued on the key lane.
    void typeText(std::string text, std::shared_ptr<ClipboardService> clipboard, std::string senderID = {});
    // Command-V; returns after it was posted, false when no event can be posted.
    bool paste();
    // ASCII with a key on the current layout or the US layout.
    bool isKeyTypeable(uint32_t scalar);
    const std::shared_ptr<KeyboardLayoutResolver>& keyboardLayoutResolver() const { return layoutResolver_; }

    // ---- Buttons ----

    void buttonDown(EngineMouseButton button);
    void buttonUp(EngineMouseButton button);
    // Without a click state, `count` clicks (1 to 3) with rising click states; with one, a single
    // click carrying it (clamped to 1 to 3).
    void click(EngineMouseButton button, int count, std::optional<int> clickState);
    void releaseAll() override;
    void stopTextsOf(const std::string& deviceID) override;
    // Waits for the mouse lane.
    ShakeResult shakeCursor();
    std::vector<std::string> heldButtonNames();

    // The value rounded half away from zero and clamped into [min, max]; not finite gives 0 clamped.
    static int roundedClamp(int min, int max, double value);

    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) override;
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override;
    bool windowPeek(const std::string& action, const std::optional<std::string>& windowID) override {
        return hooks_.windowRail->windowPeek(action, windowID);
    }

    // ---- Shared records of the probes ----

    std::optional<LastDragSelection> lastDragSelection() const;
    EditableCache editableCache() const;
    void storeEditableCache(EditableCache cache);

    // ---- Accessibility probes ----

    // Whether text can be typed at the pointer. The answer comes at once at the login window, on a
    // locked screen and from a cached answer younger than 0.25 s (`useCache`, no secure entry);
    // else from the accessibility lane. The completion is called exactly once.
    void editableAt(bool useCache, std::function<void(EditableCheckResult)> completion);
    // Whether selected text lies at the pointer; false at once at the login window or when locked.
    void hasSelectionAtCursor(std::function<void(bool)> completion);
    // Asks the application of `pid` to build its accessibility tree, once per process (see
    // ManualAccessibility). Synchronous calls block: keep them off the mouse lane.
    bool ensureManualAccessibility(int32_t pid, bool synchronously);

    // ---- Mouse lane only ----

    // From the 250 ms cache unless forced or stale; a fresh read is stored in the cache.
    Point currentCursorPosition(uint64_t nowNs, bool force);
    // The last known pointer position, without asking the system.
    Point lastCursorPosition() const { return mouse_.lastCursorPos; }
    ScrollAnchors& scrollAnchors() { return mouse_.anchors; }
    // What lies under the pointer: at a gesture start (a short synchronous probe on a cache miss
    // when allowed), for the quick path (reserves a background probe) and the cheap one (starts nothing).
    CursorSurfaceSnapshot surfaceSnapshotForGesture(uint64_t nowNs, bool allowSync, Point point);
    QuickSurfaceSnapshot quickSurfaceSnapshot(uint64_t nowNs, Point point);
    CursorSurfaceSnapshot cachedSurfaceSnapshot(uint64_t nowNs, Point point);
    // Clears anchors of another application (pid > 0), older than 30 s, or farther than their radius.
    void expireScrollAnchors(int32_t pid, uint64_t nowNs, Point point);

    // ---- Zoom, menus and the front application ----

    // The command route's signed zoom steps: 0 does nothing, else one zoom combination repeated
    // |steps| times, at most 8.
    void zoom(int steps);
    // `count` (1 to 8) pixel wheel steps of `delta`, 14 ms apart: with flags at the session tap, else at
    // the device level. Blocks the calling lane for the pauses.
    void postZoomWheelSteps(int32_t delta, uint64_t flags, int count);
    // Whether the system zooms the whole screen on modifier plus scroll; read afresh on every call.
    bool systemScrollZoomEnabled() const;
    // Runs `task` on the key lane once `delay` has passed on the engine's clock.
    SerialQueue::Cancellable afterOnKeyLane(std::chrono::nanoseconds delay, SerialQueue::Task task);
    // Walks the window's menus on the accessibility lane; what it finds only fills the menu cache.
    void warmMenuCache(int32_t pid, std::string windowTitle);
    // The coordinator's report of a new front application; any thread, returns at once.
    void frontAppDidChange(int32_t pid, std::string bundleID);

    // Waits until the work queued on the lanes so far has run (work it queued on included).
    void waitUntilIdle();

    // ---- What the engine's components share (any thread) ----

    const EngineHooks& hooks() const { return hooks_; }
    const std::shared_ptr<EventPoster>& poster() const { return poster_; }
    const std::shared_ptr<Displays>& displays() const { return displays_; }
    const std::shared_ptr<Workspace>& workspace() const { return workspace_; }
    const std::shared_ptr<Accessibility>& accessibility() const { return accessibility_; }
    const std::shared_ptr<Session>& session() const { return session_; }
    const std::shared_ptr<Clock>& clock() const { return clock_; }
    // The probes of the text under the pointer and of the front window.
    EngineProbes& probes() const { return *probes_; }
    // The texts queued or typing on the key lane.
    LiveTexts& liveTexts() { return liveTexts_; }

    // The lanes, for components that run their own steps there (window actions, media scrubbing).
    // Work queued on a lane runs in order with the engine's own.
    SerialQueue& mouseLane() { return *mouseQueue_; }
    SerialQueue& keyLane() { return *keyQueue_; }
    SerialQueue& accessibilityLane() { return *axQueue_; }
    SerialQueue& windowResizeLane() { return *winResizeQueue_; }

  private:
    // Pointer and button state; touched only on the mouse lane.
    struct MouseLaneState {
        std::set<EngineMouseButton> heldButtons;
        std::map<EngineMouseButton, int64_t> heldButtonEventNumbers;
        std::set<EngineMouseButton> heldButtonDidDrag;
        std::map<EngineMouseButton, Point> heldButtonDownPos;
        std::map<EngineMouseButton, double> heldButtonMaxDragDist;
        int64_t nextMouseEventNumber = 1;
        Point lastCursorPos;
        uint64_t lastCursorUptimeNs = 0;
        uint64_t lastMouseMovedEmitNs = 0;
        uint64_t lastDragEmitNs = 0;
        double mouseDeltaRemX = 0;
        double mouseDeltaRemY = 0;
        bool frontPrefersRelativeMouse = false;
        uint64_t lastRelativeCheckNs = 0;
        std::optional<Point> leftMouseDownPos;
        uint64_t lastCursorSurfaceScheduleNs = 0;
        ScrollAnchors anchors;
        uint64_t scrubGeneration = 0;
    };

    // Motion-driven surface probes: one in flight, the latest later request waiting.
    struct SurfaceProbeSchedule {
        bool inFlight = false;
        std::optional<Point> pendingPos;
    };

    uint64_t now() const;
    void onLockChanged(bool locked);

    void applyRelativeMove(uint16_t dtMs, std::optional<double> gain, int samples, double dx, double dy);
    void applyAbsoluteMove(bool emitMove, double x, double y);
    Point systemCursorLocation();
    Point clampIntoScreens(Point point);
    void postMouseMotion(bool allowMoved, bool warp, uint64_t nowNs, Point point, double moveX, double moveY);
    void refreshRelativeMousePreference();
    void scheduleCursorSurfaceProbe(Point point);
    void runSurfaceProbes(Point point);

    int64_t newEventNumber();
    void postButtonEvent(EventType type, EngineMouseButton button, Point point, int64_t clickState,
                         int64_t eventNumber, std::optional<double> pressure);
    void postButtonDown(EngineMouseButton button);
    void postButtonUp(EngineMouseButton button);
    void postClick(EngineMouseButton button, std::optional<int> clickState, int count);
    void performReleaseAll();
    // Forgets scroll anchors of other applications and re-reads the relative-mouse wish at the next move.
    void dropStaleFrontAppAnchors(int32_t pid);
    void releaseKeyboardState();
    ShakeResult performShakeCursor();
    void shakeStep(Point point);
    void editableProbeOnLane(SessionSecurityState security,
                             std::function<void(EditableCheckResult)> completion);

    const bool isPreLoginMode_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<Displays> displays_;
    std::shared_ptr<Session> session_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<MainThreadDispatcher> mainThread_;
    std::shared_ptr<KeyboardLayoutResolver> layoutResolver_;
    std::shared_ptr<UserDefaults> universalAccess_;
    EngineHooks hooks_;
    DisplayGeometry geometry_;

    MouseLaneState mouse_;

    Guarded<bool> frontRelativeLock_{false};
    Guarded<GainFunction> gainProviderLock_;
    Guarded<SurfaceProbeSchedule> cursorSurfaceCacheLock_;
    Guarded<EditableCache> editableCacheLock_;
    Guarded<std::optional<LastDragSelection>> lastDragSelectionLock_;
    Guarded<bool> screenLockedLock_{false};
    Guarded<SessionSecurityCallback> onSessionSecurityChangedLock_;
    Guarded<WindowRailCallback> onWindowRailSwitchedLock_;
    Guarded<uint64_t> ownWindowActiveStamp_{0};
    std::vector<SessionObserverID> lockObserverTokens_;
    std::shared_ptr<EngineProbes> probes_;
    LiveTexts liveTexts_;

    // Last members: they go first, each running what is still queued while the state above lives.
    std::unique_ptr<SerialQueue> winResizeQueue_;
    std::unique_ptr<SerialQueue> surfaceProbeQueue_;
    std::unique_ptr<SerialQueue> axQueue_;
    std::unique_ptr<SerialQueue> keyQueue_;
    std::unique_ptr<SerialQueue> mouseQueue_;
};

}  // namespace tavlin
