#pragma once

#include <optional>
#include <string>

#include "platform/accessibility.h"

namespace tavlin {

// The attribute getter of the engine's accessibility probes: the value, or nothing on any failure
// (missing attribute, refused or timed-out message, a backend that throws). It sets no messaging
// time-out; callers set one on the element beforehand.
std::optional<AccessibilityValue> copyAXAttribute(Accessibility& accessibility, AccessibilityElement element,
                                                  const std::string& name);

}  // namespace tavlin
