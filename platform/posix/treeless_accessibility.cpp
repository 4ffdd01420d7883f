#include "platform/posix/treeless_accessibility.h"

namespace tavlin {

bool TreelessAccessibility::isTrusted() {
    return false;
}

std::optional<AccessibilityElement> TreelessAccessibility::elementAtPoint(Point, double) {
    return std::nullopt;
}

std::optional<AccessibilityElement> TreelessAccessibility::applicationElement(int32_t) {
    return std::nullopt;
}

std::optional<int32_t> TreelessAccessibility::pid(AccessibilityElement) {
    return std::nullopt;
}

void TreelessAccessibility::setMessagingTimeout(AccessibilityElement, double) {}

std::optional<AccessibilityValue> TreelessAccessibility::attribute(AccessibilityElement, const std::string&) {
    return std::nullopt;
}

std::optional<AccessibilityValue> TreelessAccessibility::parameterizedAttribute(AccessibilityElement,
                                                                                const std::string&,
                                                                                const AccessibilityValue&) {
    return std::nullopt;
}

bool TreelessAccessibility::isAttributeSettable(AccessibilityElement, const std::string&) {
    return false;
}

bool TreelessAccessibility::setAttribute(AccessibilityElement, const std::string&,
                                         const AccessibilityValue&) {
    return false;
}

std::vector<std::string> TreelessAccessibility::actionNames(AccessibilityElement) {
    return {};
}

bool TreelessAccessibility::performAction(AccessibilityElement, const std::string&) {
    return false;
}

}  // namespace tavlin
