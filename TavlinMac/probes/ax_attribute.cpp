#include "TavlinMac/probes/ax_attribute.h"

namespace tavlin {

std::optional<AccessibilityValue> copyAXAttribute(Accessibility& accessibility, AccessibilityElement element,
                                                  const std::string& name) {
    if (element.id == 0) return std::nullopt;
    try {
        return accessibility.attribute(element, name);
    } catch (...) {
        // A probe treats a failed read like a missing attribute; nothing escapes to the lanes.
        return std::nullopt;
    }
}

}  // namespace tavlin
