#pragma once

#include <ostream>

#include "TavlinMac/injection/planned_scroll_event.h"

namespace tavlin {

// Readable planned events in test failures.
inline void PrintTo(const PlannedScrollEvent& e, std::ostream* os) {
    *os << "(" << e.dx << ", " << e.dy << ", phase " << e.scrollPhaseRaw << ", momentum "
        << e.momentumPhaseRaw << ")";
}

}  // namespace tavlin
