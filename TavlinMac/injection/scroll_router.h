#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "TavlinMac/injection/discrete_line_wheel_accumulator.h"
#include "TavlinMac/injection/native_phased_scroll_tracker.h"
#include "TavlinMac/injection/scroll_routing_state_machine.h"
#include "TavlinMac/services/cursor_surface.h"
#include "TavlinMac/services/engine_hooks.h"
#include "base/clock.h"
#include "base/serial_queue.h"
#include "platform/event_poster.h"

namespace tavlin {

class InjectionEngineCore;

// How one gesture's samples are turned into events; chosen at the gesture's start.
enum class ActiveScrollRoute : uint8_t {
    nativePhased2D,
    webProtected,
    webCanvas360,
    nativeMap360,
    discreteLineWheel
};

// The engine's scrolling: rounds each sample, picks the route from what lies under the pointer, posts
// the planners' events, closes phases a vanished phone left open, and keeps the click anchors that let
// a gesture after a click in a web page move freely. Everything but construction runs on the mouse lane.
class ScrollRouter final : public ScrollHandler {
  public:
    // Runs a task on the mouse lane after a delay of the engine's clock.
    using DelayedOnLane =
        std::function<SerialQueue::Cancellable(std::chrono::nanoseconds, SerialQueue::Task)>;

    static constexpr int64_t maxDelta = 2000;
    static constexpr uint64_t longGapNs = 350'000'000;
    static constexpr uint64_t shortGapNs = 160'000'000;
    static constexpr uint64_t targetCheckAgeNs = 250'000'000;
    static constexpr std::chrono::nanoseconds watchdogDelay = std::chrono::milliseconds(220);
    static constexpr double provisionalAnchorRadius = 180;

    ScrollRouter(InjectionEngineCore& engine, std::shared_ptr<EventPoster> poster, std::shared_ptr<Clock> clock,
                 DelayedOnLane delayedOnLane);

    void scroll(uint32_t phase, uint32_t momentum, double dx, double dy) override;
    void armScrollAnchorsAfterClick(uint64_t nowNs, Point point) override;
    void resetScrollRouting() override;
    void surfaceProbed(Point point, const CursorSurfaceSnapshot& snapshot) override;
    // A background probe finished at `point`: a provisional anchor near it takes the application's pid
    // when that is a web page, else goes.
    void resolveProvisionalClickAnchor(Point point, bool isWebProtected, int32_t pid);

    static ActiveScrollRoute scrollRoute(const CursorSurfaceSnapshot& snapshot);
    ActiveScrollRoute activeRoute() const { return route_; }

  private:
    void applyScroll(uint32_t phase, uint32_t momentum, int64_t dx, int64_t dy);
    // Reads the surface under the pointer afresh (or from the cache when `cheap`) and switches route.
    Point retarget(uint64_t nowNs, bool gestureStart);
    void retargetCheaply(uint64_t nowNs);
    void adoptSnapshot(const CursorSurfaceSnapshot& snapshot);
    void postPlannedScrollEvents(const ScrollPlan& plan);
    void postLines(WheelLines lines);
    void finishScrollEvent(uint32_t phase, uint32_t momentum, uint64_t nowNs);
    void armScrollPhaseWatchdog();
    void closeOpenPhases();

    InjectionEngineCore& engine_;
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<Clock> clock_;
    DelayedOnLane delayedOnLane_;

    CursorSurfaceKind scrollSurface_ = CursorSurfaceKind::standard;
    CursorSurfaceSnapshot scrollTargetSnapshot_;
    ActiveScrollRoute route_ = ActiveScrollRoute::nativePhased2D;
    ScrollRoutingStateMachine scrollRouter_;
    NativePhasedScrollTracker nativePhasedTracker_;
    DiscreteLineWheelAccumulator discreteWheelAcc_;
    bool scrollGestureActive_ = false;
    bool scrollMomentumActive_ = false;
    uint64_t lastScrollEventNs_ = 0;
    uint64_t lastScrollTargetCheckNs_ = 0;
    std::optional<SerialQueue::Cancellable> scrollPhaseWatchdog_;
};

}  // namespace tavlin
