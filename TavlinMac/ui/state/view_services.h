#pragma once

#include <memory>

namespace tavlin {

class PairingLinkCopier;
class SensitiveActivityLog;

// The objects the application makes once and hands to every view that shows them: the panel and the
// main window's pages. A view left without one makes do (its own log; a copy button that beeps).
struct ViewServices {
    std::shared_ptr<SensitiveActivityLog> activityLog;
    std::shared_ptr<PairingLinkCopier> pairingLinkCopier;
};

}  // namespace tavlin
