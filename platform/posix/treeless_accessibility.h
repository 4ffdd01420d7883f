#pragma once

#include "platform/accessibility.h"

namespace tavlin {

// The accessibility service of a desktop whose element tree cannot be read yet: not trusted, no
// element anywhere, every read absent and every change refused. Callers then take their answers for
// a missing tree.
class TreelessAccessibility final : public Accessibility {
  public:
    bool isTrusted() override;
    std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) override;
    std::optional<AccessibilityElement> applicationElement(int32_t pid) override;
    std::optional<int32_t> pid(AccessibilityElement element) override;
    void setMessagingTimeout(AccessibilityElement element, double seconds) override;
    std::optional<AccessibilityValue> attribute(AccessibilityElement element,
                                                const std::string& name) override;
    std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement element,
                                                             const std::string& name,
                                                             const AccessibilityValue& parameter) override;
    bool isAttributeSettable(AccessibilityElement element, const std::string& name) override;
    bool setAttribute(AccessibilityElement element, const std::string& name,
                      const AccessibilityValue& value) override;
    std::vector<std::string> actionNames(AccessibilityElement element) override;
    bool performAction(AccessibilityElement element, const std::string& name) override;
};

}  // namespace tavlin
