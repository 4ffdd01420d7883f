#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"
#include "platform/event_poster.h"

namespace tavlin {

// A pointer warp as the fake records it.
struct WarpRecord {
    Point to;
    bool operator==(const WarpRecord&) const = default;
};

// One call the fake saw, with the monotonic time of its clock (0 without a clock).
struct PostedEvent {
    std::variant<MouseEvent, ScrollEvent, KeyEvent, SystemDefinedEvent, WarpRecord> event;
    double at = 0;
};

// Recording fake: keeps every posted event and warp, as records and as text lines such as
// "MOUSE MOVE 10.0 20.0 d=4,-2", "MOUSE LEFT_DOWN 10.0 20.0 n=3 cs=1 p=1.0", "WARP 10.0 20.0",
// "KEY FLAGS 55 flags=0x100000". Like a display server, it moves its pointer to every warp and mouse
// event. While unavailable it records nothing. Text brackets and cancels are kept apart from the events,
// as "BEGIN <text>", "END <dropped>" and "CANCEL" lines.
class FakeEventPoster final : public EventPoster {
  public:
    explicit FakeEventPoster(std::shared_ptr<Clock> clock = nullptr, Point pointer = {0, 0});

    bool available() const override;
    void post(const MouseEvent& event) override;
    void post(const ScrollEvent& event) override;
    void post(const KeyEvent& event) override;
    void post(const SystemDefinedEvent& event) override;
    void warp(Point to) override;
    void beginText(const std::string& text) override;
    size_t endText() override;
    void cancelText() override;
    std::optional<Point> pointerLocation() override;

    std::vector<std::string> lines() const;
    std::vector<PostedEvent> events() const;
    // The mouse events only, in order.
    std::vector<MouseEvent> mouseEvents() const;
    void clear();

    std::vector<std::string> textCalls() const;
    // What endText answers for a bracket that a cancel came into (0 for the others).
    void setDroppedOnCancel(size_t characters);
    // Called after each recorded event, on the poster's caller's thread, outside the fake's lock.
    void setAfterPost(std::function<void(const PostedEvent&)> hook);

    void setAvailable(bool available);
    // Absent: the pointer cannot be read.
    void setPointer(std::optional<Point> pointer);
    int pointerReads() const;

  private:
    void record(decltype(PostedEvent::event) event);
    struct State {
        std::vector<PostedEvent> events;
        std::optional<Point> pointer;
        bool available = true;
        int pointerReads = 0;
        std::vector<std::string> textCalls;
        bool inText = false;
        bool textCancelled = false;
        size_t droppedOnCancel = 0;
        std::function<void(const PostedEvent&)> afterPost;
    };
    std::shared_ptr<Clock> clock_;
    Guarded<State> state_;
};

std::string describe(const MouseEvent& event);
std::string describe(const ScrollEvent& event);
std::string describe(const KeyEvent& event);
std::string describe(const SystemDefinedEvent& event);
std::string describe(const WarpRecord& warp);
std::string describe(const PostedEvent& posted);
// A number as the lines show it: shortest form, always with a decimal point ("10.0", "1919.5").
std::string formatCoordinate(double value);

}  // namespace tavlin
