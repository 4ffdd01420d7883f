#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// One active display (a monitor).
struct DisplayInfo {
    uint32_t id = 0;
    std::string name;
    Rect bounds;  // global points; the main display's top left is (0, 0)
    bool isMain = false;

    bool operator==(const DisplayInfo&) const = default;
};

using DisplayObserverID = uint64_t;

// A new arrangement of the displays, filled in and then applied in one step by commit(). Destroying it
// uncommitted changes nothing.
class DisplayConfiguration {
  public:
    virtual ~DisplayConfiguration() = default;

    // Places a display's top left at `origin`, in global points of the new arrangement; the display
    // placed at (0, 0) becomes the main display. Returns 0, or the platform's error code.
    virtual int configureOrigin(uint32_t displayID, Point origin) = 0;
    // Applies every placement at once. Returns 0, or the platform's error code.
    virtual int commit() = 0;
};

// The active displays and their changes.
class Displays {
  public:
    // Called on a thread of the service's own, with no lock of the service held. Called both before
    // and after a change may be reported; receivers re-read the list.
    using ChangeCallback = std::function<void()>;

    virtual ~Displays() = default;

    // Whether the display list can be read; when false the lists are empty.
    virtual bool available() const = 0;

    // The active displays in the system's order; empty when none can be read.
    virtual std::vector<DisplayInfo> activeDisplays() = 0;
    // The main display (the one holding the global origin); absent when none can be read.
    virtual std::optional<DisplayInfo> mainDisplay() = 0;

    // Registers a callback for display configuration changes; returns an id for removal.
    virtual DisplayObserverID addChangeObserver(ChangeCallback callback) = 0;
    // Unknown ids are ignored. After it returns the callback is not called again.
    virtual void removeChangeObserver(DisplayObserverID id) = 0;

    // Whether a compositing manager blends windows now, so that translucent windows show what lies
    // behind them. Its arrival or departure counts as a display change.
    virtual bool compositing() { return false; }

    // A new arrangement to fill in; none where the displays cannot be rearranged.
    virtual std::unique_ptr<DisplayConfiguration> beginConfiguration() { return nullptr; }
};

}  // namespace tavlin
