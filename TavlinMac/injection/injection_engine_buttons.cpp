#include <algorithm>
#include <array>
#include <cmath>

#include "TavlinMac/injection/button_event_types.h"
#include "TavlinMac/injection/numeric.h"
#include "TavlinMac/injection/uptime.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "base/serial_queue.h"

namespace tavlin {

namespace {

constexpr double dragThreshold = 2.5;
constexpr double clickAnchorRadius = 14;
constexpr double clickDownUpPause = 0.018;
constexpr double multiClickPause = 0.030;
constexpr uint64_t dragReleaseGapUs = 10'000;
constexpr int64_t eventNumberWrap = 2147483646;
constexpr double shakeStepPause = 0.040;
constexpr double shakeRecentrePause = 0.090;
constexpr std::array<Point, 6> shakeOffsets = {
    {{30, -20}, {-30, 20}, {28, 18}, {-28, -18}, {18, -8}, {-18, 8}}};
// Command, shift, caps lock, option, control.
constexpr std::array<uint16_t, 5> releasedModifierKeys = {55, 56, 57, 58, 59};

template <class Map>
std::optional<typename Map::mapped_type> take(Map& map, const typename Map::key_type& key) {
    auto node = map.extract(key);
    if (node.empty()) return std::nullopt;
    return node.mapped();
}

Rect spanning(Point a, Point b) {
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(a.x - b.x), std::abs(a.y - b.y)};
}

}  // namespace

// ---- Entry points ----

void InjectionEngineCore::buttonDown(EngineMouseButton button) {
    mouseQueue_->async([this, button] { postButtonDown(button); });
}

void InjectionEngineCore::buttonUp(EngineMouseButton button) {
    mouseQueue_->async([this, button] { postButtonUp(button); });
}

void InjectionEngineCore::click(EngineMouseButton button, int count, std::optional<int> clickState) {
    if (button == EngineMouseButton::left) {
        // A left click changes what is under the pointer: earlier probe answers no longer hold.
        editableCacheLock_.withLock([](EditableCache& cache) { cache.result.reset(); });
        lastDragSelectionLock_.withLock(
            [](std::optional<LastDragSelection>& selection) { selection.reset(); });
    }
    mouseQueue_->async([this, button, clickState, count] { postClick(button, clickState, count); });
}

void InjectionEngineCore::releaseAll() {
    // Before anything is queued: the key lane would reach the keyboard's release only after the texts.
    liveTexts_.stopAll();
    mouseQueue_->async([this] { performReleaseAll(); });
}

void InjectionEngineCore::stopTextsOf(const std::string& deviceID) {
    liveTexts_.stopFrom(deviceID);
}

ShakeResult InjectionEngineCore::shakeCursor() {
    return mouseQueue_->syncResult([this] { return performShakeCursor(); });
}

std::vector<std::string> InjectionEngineCore::heldButtonNames() {
    return mouseQueue_->syncResult([this] {
        std::vector<std::string> names;
        for (EngineMouseButton button : mouse_.heldButtons) names.emplace_back(rawValue(button));
        std::sort(names.begin(), names.end());
        return names;
    });
}

// ---- Mouse lane ----

int64_t InjectionEngineCore::newEventNumber() {
    const int64_t number = mouse_.nextMouseEventNumber;
    mouse_.nextMouseEventNumber = number >= eventNumberWrap ? 1 : number + 1;
    return number;
}

void InjectionEngineCore::postButtonEvent(EventType type, EngineMouseButton button, Point point,
                                      int64_t clickState, int64_t eventNumber,
                                      std::optional<double> pressure) {
    MouseEvent event;
    event.type = type;
    event.position = point;
    event.button = buttonNumber(button);
    event.clickState = clickState;
    event.eventNumber = eventNumber;
    event.pressure = pressure;
    poster_->post(event);
}

void InjectionEngineCore::postButtonDown(EngineMouseButton button) {
    MouseLaneState& m = mouse_;
    if (button == EngineMouseButton::left)
        keyQueue_->async([this] { hooks_.keys->releaseAppSwitcherIfHeld(); });
    const uint64_t nowNs = now();
    const Point p = currentCursorPosition(nowNs, true);
    const int64_t number = newEventNumber();
    // A second press of a held button starts its bookkeeping over.
    m.heldButtonEventNumbers[button] = number;
    m.heldButtonDidDrag.erase(button);
    m.heldButtonDownPos[button] = p;
    m.heldButtonMaxDragDist[button] = 0;
    if (button == EngineMouseButton::left) m.leftMouseDownPos = p;
    m.lastCursorPos = p;
    m.lastCursorUptimeNs = nowNs;
    m.lastDragEmitNs = nowNs;
    postButtonEvent(eventTypes(button).down, button, p, 1, number, 1.0);
    m.heldButtons.insert(button);
}

void InjectionEngineCore::postButtonUp(EngineMouseButton button) {
    MouseLaneState& m = mouse_;
    const uint64_t nowNs = now();
    const Point p = m.heldButtons.contains(button) && m.lastCursorUptimeNs != 0
                        ? m.lastCursorPos
                        : currentCursorPosition(nowNs, false);
    const bool didDrag = m.heldButtonDidDrag.erase(button) > 0;
    const std::optional<double> maxDist = take(m.heldButtonMaxDragDist, button);
    const std::optional<Point> down = take(m.heldButtonDownPos, button);
    const bool isClick = !maxDist || *maxDist < dragThreshold;

    if (button == EngineMouseButton::left) {
        if (m.leftMouseDownPos && distance(*m.leftMouseDownPos, p) <= clickAnchorRadius)
            hooks_.scroll->armScrollAnchorsAfterClick(nowNs, p);
        m.leftMouseDownPos.reset();
        std::optional<LastDragSelection> selection;
        if (!isClick && down) {
            const std::optional<RunningApplication> front = workspace_->frontmostApplication();
            if (front && front->pid > 0 && front->pid != ownPID())
                selection = LastDragSelection{front->pid, spanning(*down, p), nowNs};
        }
        lastDragSelectionLock_.withLock([&](std::optional<LastDragSelection>& slot) { slot = selection; });
    }

    // The release never follows the last dragged event by less than 10 ms.
    if (didDrag && m.lastDragEmitNs != 0 && m.lastDragEmitNs <= nowNs &&
        nowNs - m.lastDragEmitNs < dragReleaseGapUs * 1000) {
        const uint64_t elapsedUs = (nowNs - m.lastDragEmitNs) / 1000;
        clock_->sleep(static_cast<double>(dragReleaseGapUs - elapsedUs) / 1e6);
    }

    const std::optional<int64_t> held = take(m.heldButtonEventNumbers, button);
    const int64_t number = held ? *held : newEventNumber();
    postButtonEvent(eventTypes(button).up, button, p, isClick ? 1 : 0, number, 0.0);
    m.heldButtons.erase(button);
    m.lastDragEmitNs = 0;
}

void InjectionEngineCore::postClick(EngineMouseButton button, std::optional<int> clickState, int count) {
    if (button == EngineMouseButton::left)
        keyQueue_->async([this] { hooks_.keys->releaseAppSwitcherIfHeld(); });
    const uint64_t nowNs = now();
    const Point p = currentCursorPosition(nowNs, true);
    if (button == EngineMouseButton::left) hooks_.scroll->armScrollAnchorsAfterClick(nowNs, p);

    auto pair = [&](int64_t state) {
        const int64_t number = newEventNumber();
        postButtonEvent(eventTypes(button).down, button, p, state, number, std::nullopt);
        clock_->sleep(clickDownUpPause);
        postButtonEvent(eventTypes(button).up, button, p, state, number, std::nullopt);
    };
    if (clickState) {
        pair(std::clamp(*clickState, 1, 3));
        return;
    }
    const int clicks = std::clamp(count, 1, 3);
    for (int i = 1; i <= clicks; ++i) {
        pair(i);
        if (i < clicks) clock_->sleep(multiClickPause);
    }
}

void InjectionEngineCore::performReleaseAll() {
    MouseLaneState& m = mouse_;
    const uint64_t nowNs = now();
    const Point p = m.lastCursorUptimeNs != 0 ? m.lastCursorPos : currentCursorPosition(nowNs, false);
    for (EngineMouseButton button : m.heldButtons) {
        const std::optional<int64_t> held = take(m.heldButtonEventNumbers, button);
        const int64_t number = held ? *held : newEventNumber();
        const std::optional<double> maxDist = take(m.heldButtonMaxDragDist, button);
        m.heldButtonDownPos.erase(button);
        const int64_t clickState = maxDist && *maxDist >= dragThreshold ? 0 : 1;
        postButtonEvent(eventTypes(button).up, button, p, clickState, number, 0.0);
    }
    m.heldButtons.clear();
    m.heldButtonEventNumbers.clear();
    m.heldButtonDidDrag.clear();
    m.heldButtonDownPos.clear();
    m.heldButtonMaxDragDist.clear();
    m.leftMouseDownPos.reset();
    m.anchors = {};
    m.lastCursorUptimeNs = 0;
    m.lastMouseMovedEmitNs = 0;
    m.lastDragEmitNs = 0;
    m.mouseDeltaRemX = 0;
    m.mouseDeltaRemY = 0;

    hooks_.scroll->resetScrollRouting();
    hooks_.windowMedia->endWindowGrab();
    ++m.scrubGeneration;
    hooks_.windowMedia->endScrub();
    keyQueue_->async([this] { releaseKeyboardState(); });
}

void InjectionEngineCore::releaseKeyboardState() {
    hooks_.keys->releaseAppSwitcher();
    for (uint16_t key : releasedModifierKeys) {
        KeyEvent event;
        event.type = EventType::flagsChanged;
        event.keyCode = key;
        event.flags = 0;
        poster_->post(event);
    }
}

ShakeResult InjectionEngineCore::performShakeCursor() {
    const Point p = currentCursorPosition(now(), true);
    const std::optional<DisplayInfo> mainDisplay = displays_->mainDisplay();
    const Rect main = mainDisplay ? mainDisplay->bounds : Rect{};
    const bool inside = main.containsInclusive(p);
    Point centre = p;
    if (main.width > 100 && main.height > 100 && !inside) {
        centre = main.center();
        shakeStep(centre);
        clock_->sleep(shakeRecentrePause);
    }
    for (const Point& offset : shakeOffsets) {
        shakeStep({centre.x + offset.x, centre.y + offset.y});
        clock_->sleep(shakeStepPause);
    }
    shakeStep(centre);
    return {!inside, roundToInt64(centre.x), roundToInt64(centre.y)};
}

void InjectionEngineCore::shakeStep(Point point) {
    const uint64_t nowNs = now();
    const Point q = clampIntoScreens(point);
    mouse_.lastCursorPos = q;
    mouse_.lastCursorUptimeNs = nowNs;
    postMouseMotion(true, true, nowNs, q, 0, 0);
}

}  // namespace tavlin
