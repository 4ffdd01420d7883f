#pragma once

#include <array>

#include "TavlinMac/services/engine_types.h"
#include "platform/event_poster.h"

namespace tavlin {

// The event types a button posts as it goes down, comes up and drags.
struct ButtonEventTypes {
    EventType down;
    EventType up;
    EventType dragged;
};

constexpr ButtonEventTypes eventTypes(EngineMouseButton button) {
    constexpr std::array<ButtonEventTypes, 3> table = {{
        {EventType::leftMouseDown, EventType::leftMouseUp, EventType::leftMouseDragged},
        {EventType::rightMouseDown, EventType::rightMouseUp, EventType::rightMouseDragged},
        {EventType::otherMouseDown, EventType::otherMouseUp, EventType::otherMouseDragged},
    }};
    return table[static_cast<size_t>(button)];
}

}  // namespace tavlin
