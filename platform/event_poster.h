#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/geometry.h"

namespace tavlin {

// Event types, numbered as the engine's vocabulary has them (the Quartz numbering the phone's
// protocol was designed around).
enum class EventType : uint32_t {
    leftMouseDown = 1,
    leftMouseUp = 2,
    rightMouseDown = 3,
    rightMouseUp = 4,
    mouseMoved = 5,
    leftMouseDragged = 6,
    rightMouseDragged = 7,
    keyDown = 10,
    keyUp = 11,
    flagsChanged = 12,
    systemDefined = 14,
    scrollWheel = 22,
    otherMouseDown = 25,
    otherMouseUp = 26,
    otherMouseDragged = 27,
};

// Where an event enters the input stream: at the device level, or at the session (after the
// device-level filters).
enum class EventTap : uint8_t { hid, session };

// Modifier flag masks of the event flags.
namespace EventFlags {
inline constexpr uint64_t shift = 0x20000;
inline constexpr uint64_t control = 0x40000;
inline constexpr uint64_t option = 0x80000;
inline constexpr uint64_t command = 0x100000;
inline constexpr uint64_t modifierMask = shift | control | option | command;
}  // namespace EventFlags

// One synthesized mouse event: moved, dragged, down or up. The record keeps every field the engine
// sets, even those a backend cannot pass on.
struct MouseEvent {
    EventType type = EventType::mouseMoved;
    Point position;
    int button = 0;           // 0 left, 1 right, 2 middle
    int64_t eventNumber = 0;  // shared by a press, its drags and its release; 0 when not set
    int64_t clickState = 0;   // 0 when not set
    int64_t deltaX = 0;       // whole-point motion deltas
    int64_t deltaY = 0;
    std::optional<double> pressure;  // absent: the platform's default
    uint64_t flags = 0;
    EventTap tap = EventTap::hid;

    bool operator==(const MouseEvent&) const = default;
};

enum class ScrollUnit : uint8_t { pixel, line };

// One scroll-wheel event. wheel1 is vertical, wheel2 horizontal, in the event's units. Phases carry
// the platform's raw scroll and momentum phase values; absent when not set.
struct ScrollEvent {
    ScrollUnit units = ScrollUnit::pixel;
    int32_t wheel1 = 0;
    int32_t wheel2 = 0;
    int32_t wheel3 = 0;
    bool isContinuous = false;
    std::optional<int64_t> pointDelta1;
    std::optional<int64_t> pointDelta2;
    std::optional<double> fixedPtDelta1;
    std::optional<double> fixedPtDelta2;
    std::optional<uint32_t> scrollPhase;
    std::optional<uint32_t> momentumPhase;
    uint64_t flags = 0;
    EventTap tap = EventTap::hid;

    bool operator==(const ScrollEvent&) const = default;
};

// One keyboard event: key down, key up, or a modifier change (flagsChanged). Key codes are the
// engine's virtual key codes (the mac layout numbering); backends map them to their own.
struct KeyEvent {
    EventType type = EventType::keyDown;
    uint16_t keyCode = 0;
    uint64_t flags = 0;
    std::optional<std::string> unicodeText;  // UTF-8 text the event types instead of its key
    EventTap tap = EventTap::hid;

    bool operator==(const KeyEvent&) const = default;
};

// A system-defined event (media and brightness keys).
struct SystemDefinedEvent {
    int16_t subtype = 0;
    uint64_t modifierFlags = 0;
    int64_t data1 = 0;
    int64_t data2 = 0;
    EventTap tap = EventTap::hid;

    bool operator==(const SystemDefinedEvent&) const = default;
};

// Posts synthesized input to the desktop session. Every call returns at once after the event is on
// its way; an event that cannot be delivered is skipped. Calls may come from any thread, one at a
// time per caller.
class EventPoster {
  public:
    virtual ~EventPoster() = default;

    // Whether events can be posted at all (a display and an input injection extension are there).
    // When false every post and warp does nothing.
    virtual bool available() const = 0;

    virtual void post(const MouseEvent& event) = 0;
    virtual void post(const ScrollEvent& event) = 0;
    virtual void post(const KeyEvent& event) = 0;
    virtual void post(const SystemDefinedEvent& event) = 0;

    // Moves the pointer without posting a motion event.
    virtual void warp(Point to) = 0;

    // Brackets one text that the calling thread then posts as key downs carrying its chunks, in order:
    // `text` is the whole of it, so a backend can prepare every character at once. Between the two, what
    // the text lets go of (modifiers held by modifier events, Caps Lock) stays let go, and is back as it
    // was after endText; key posts of other threads never land inside a chunk. Texts do not nest. A key
    // down carrying text outside such a bracket is a text of its own.
    virtual void beginText(const std::string& text) { (void)text; }
    // Ends the bracket; returns how many characters (Unicode scalars) of its chunks were dropped
    // because cancelText came.
    virtual size_t endText() { return 0; }
    // From any thread, without waiting: the text in progress (bracketed or a lone chunk) stops within
    // moments. The chunk being typed drops its remaining characters, and so does every later chunk of a
    // bracket begun before this call. A text begun after it is typed normally.
    virtual void cancelText() {}

    // The pointer position in global points; absent when it cannot be read.
    virtual std::optional<Point> pointerLocation() = 0;
};

}  // namespace tavlin
