#include "tests/support/fake_event_poster.h"

#include <cstdio>

namespace tavlin {

namespace {

std::string hex(uint64_t value) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(value));
    return buf;
}

const char* mouseTypeName(EventType type) {
    switch (type) {
        case EventType::leftMouseDown:
            return "LEFT_DOWN";
        case EventType::leftMouseUp:
            return "LEFT_UP";
        case EventType::rightMouseDown:
            return "RIGHT_DOWN";
        case EventType::rightMouseUp:
            return "RIGHT_UP";
        case EventType::mouseMoved:
            return "MOVE";
        case EventType::leftMouseDragged:
            return "LEFT_DRAG";
        case EventType::rightMouseDragged:
            return "RIGHT_DRAG";
        case EventType::otherMouseDown:
            return "OTHER_DOWN";
        case EventType::otherMouseUp:
            return "OTHER_UP";
        case EventType::otherMouseDragged:
            return "OTHER_DRAG";
        default:
            return "UNKNOWN";
    }
}

const char* keyTypeName(EventType type) {
    switch (type) {
        case EventType::keyDown:
            return "DOWN";
        case EventType::keyUp:
            return "UP";
        case EventType::flagsChanged:
            return "FLAGS";
        default:
            return "UNKNOWN";
    }
}

std::string tapSuffix(EventTap tap) {
    return tap == EventTap::session ? " tap=session" : "";
}

}  // namespace

std::string formatCoordinate(double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.10g", value);
    std::string text = buf;
    if (text.find_first_of(".en") == std::string::npos) text += ".0";
    return text;
}

std::string describe(const MouseEvent& e) {
    std::string text = std::string("MOUSE ") + mouseTypeName(e.type) + " " + formatCoordinate(e.position.x) +
                       " " + formatCoordinate(e.position.y);
    if (e.type == EventType::otherMouseDown || e.type == EventType::otherMouseUp ||
        e.type == EventType::otherMouseDragged)
        text += " b=" + std::to_string(e.button);
    if (e.eventNumber != 0) text += " n=" + std::to_string(e.eventNumber);
    if (e.clickState != 0) text += " cs=" + std::to_string(e.clickState);
    if (e.deltaX != 0 || e.deltaY != 0)
        text += " d=" + std::to_string(e.deltaX) + "," + std::to_string(e.deltaY);
    if (e.pressure) text += " p=" + formatCoordinate(*e.pressure);
    if (e.flags != 0) text += " flags=" + hex(e.flags);
    return text + tapSuffix(e.tap);
}

std::string describe(const ScrollEvent& e) {
    std::string text = std::string("SCROLL ") + (e.units == ScrollUnit::pixel ? "PIXEL" : "LINE") +
                       " w=" + std::to_string(e.wheel1) + "," + std::to_string(e.wheel2) + "," +
                       std::to_string(e.wheel3) + " cont=" + (e.isContinuous ? "1" : "0");
    if (e.pointDelta1 || e.pointDelta2)
        text += " pd=" + std::to_string(e.pointDelta1.value_or(0)) + "," +
                std::to_string(e.pointDelta2.value_or(0));
    if (e.fixedPtDelta1 || e.fixedPtDelta2)
        text += " fp=" + formatCoordinate(e.fixedPtDelta1.value_or(0)) + "," +
                formatCoordinate(e.fixedPtDelta2.value_or(0));
    if (e.scrollPhase) text += " phase=" + std::to_string(*e.scrollPhase);
    if (e.momentumPhase) text += " momentum=" + std::to_string(*e.momentumPhase);
    if (e.flags != 0) text += " flags=" + hex(e.flags);
    return text + tapSuffix(e.tap);
}

std::string describe(const KeyEvent& e) {
    std::string text = std::string("KEY ") + keyTypeName(e.type) + " " + std::to_string(e.keyCode) +
                       " flags=" + hex(e.flags);
    if (e.unicodeText) text += " text=\"" + *e.unicodeText + "\"";
    return text + tapSuffix(e.tap);
}

std::string describe(const SystemDefinedEvent& e) {
    return "SYSTEM " + std::to_string(e.subtype) + " flags=" + hex(e.modifierFlags) +
           " data1=" + hex(static_cast<uint64_t>(e.data1)) + " data2=" + std::to_string(e.data2) +
           tapSuffix(e.tap);
}

std::string describe(const WarpRecord& warp) {
    return "WARP " + formatCoordinate(warp.to.x) + " " + formatCoordinate(warp.to.y);
}

std::string describe(const PostedEvent& posted) {
    return std::visit([](const auto& e) { return describe(e); }, posted.event);
}

FakeEventPoster::FakeEventPoster(std::shared_ptr<Clock> clock, Point pointer) : clock_(std::move(clock)) {
    state_.withLock([&](State& s) { s.pointer = pointer; });
}

bool FakeEventPoster::available() const {
    return state_.withLock([](const State& s) { return s.available; });
}

void FakeEventPoster::record(decltype(PostedEvent::event) event) {
    const double at = clock_ ? clock_->monotonic() : 0.0;
    std::function<void(const PostedEvent&)> hook;
    std::optional<PostedEvent> recorded;
    state_.withLock([&](State& s) {
        if (!s.available) return;
        if (const auto* mouse = std::get_if<MouseEvent>(&event)) s.pointer = mouse->position;
        if (const auto* warp = std::get_if<WarpRecord>(&event)) s.pointer = warp->to;
        s.events.push_back({std::move(event), at});
        hook = s.afterPost;
        if (hook) recorded = s.events.back();
    });
    if (hook) hook(*recorded);
}

void FakeEventPoster::post(const MouseEvent& event) {
    record(event);
}
void FakeEventPoster::post(const ScrollEvent& event) {
    record(event);
}
void FakeEventPoster::post(const KeyEvent& event) {
    record(event);
}
void FakeEventPoster::post(const SystemDefinedEvent& event) {
    record(event);
}
void FakeEventPoster::warp(Point to) {
    record(WarpRecord{to});
}

void FakeEventPoster::beginText(const std::string& text) {
    state_.withLock([&](State& s) {
        s.textCalls.push_back("BEGIN " + text);
        s.inText = true;
        s.textCancelled = false;
    });
}

size_t FakeEventPoster::endText() {
    return state_.withLock([](State& s) {
        const size_t dropped = s.textCancelled ? s.droppedOnCancel : 0;
        s.textCalls.push_back("END " + std::to_string(dropped));
        s.inText = false;
        s.textCancelled = false;
        return dropped;
    });
}

void FakeEventPoster::cancelText() {
    state_.withLock([](State& s) {
        s.textCalls.push_back("CANCEL");
        if (s.inText) s.textCancelled = true;
    });
}

std::vector<std::string> FakeEventPoster::textCalls() const {
    return state_.withLock([](const State& s) { return s.textCalls; });
}

void FakeEventPoster::setDroppedOnCancel(size_t characters) {
    state_.withLock([&](State& s) { s.droppedOnCancel = characters; });
}

void FakeEventPoster::setAfterPost(std::function<void(const PostedEvent&)> hook) {
    state_.withLock([&](State& s) { s.afterPost = std::move(hook); });
}

std::optional<Point> FakeEventPoster::pointerLocation() {
    return state_.withLock([](State& s) {
        ++s.pointerReads;
        return s.pointer;
    });
}

std::vector<std::string> FakeEventPoster::lines() const {
    std::vector<std::string> out;
    for (const PostedEvent& posted : events()) out.push_back(describe(posted));
    return out;
}

std::vector<PostedEvent> FakeEventPoster::events() const {
    return state_.withLock([](const State& s) { return s.events; });
}

std::vector<MouseEvent> FakeEventPoster::mouseEvents() const {
    std::vector<MouseEvent> out;
    for (const PostedEvent& posted : events())
        if (const auto* mouse = std::get_if<MouseEvent>(&posted.event)) out.push_back(*mouse);
    return out;
}

void FakeEventPoster::clear() {
    state_.withLock([](State& s) {
        s.events.clear();
        s.textCalls.clear();
    });
}

void FakeEventPoster::setAvailable(bool available) {
    state_.withLock([&](State& s) { s.available = available; });
}

void FakeEventPoster::setPointer(std::optional<Point> pointer) {
    state_.withLock([&](State& s) { s.pointer = pointer; });
}

int FakeEventPoster::pointerReads() const {
    return state_.withLock([](const State& s) { return s.pointerReads; });
}

}  // namespace tavlin
