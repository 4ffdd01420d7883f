#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/geometry.h"

namespace tavlin {

// A handle on one element of the accessibility tree (an application, a window, a control). Handles
// are only meaningful to the service that handed them out; id 0 is no element.
struct AccessibilityElement {
    uint64_t id = 0;

    bool operator==(const AccessibilityElement&) const = default;
};

// A run of characters in an element's text: where it starts and how many it spans.
struct TextRange {
    int64_t location = 0;
    int64_t length = 0;

    bool operator==(const TextRange&) const = default;
};

// A value read from or written to an element. Text covers URLs too (their absolute form).
using AccessibilityValue =
    std::variant<bool, double, std::string, std::vector<std::string>, Point, Rect, AccessibilityElement,
                 std::vector<AccessibilityElement>, Size, TextRange>;

// The accessibility tree of the desktop: elements, their attributes and actions. Reads never fail
// loudly: an error, a missing attribute, a refused call or a messaging time-out all read as absent.
// Every call waits for the element's application at most that element's messaging time-out.
class Accessibility {
  public:
    // The time-out of elements without one of their own.
    static constexpr double defaultMessagingTimeout = 0.25;

    virtual ~Accessibility() = default;

    // Whether this process may read and drive the tree; when false every read is absent.
    virtual bool isTrusted() = 0;

    // The deepest element at a global point, asked with at most `timeout` seconds of waiting.
    virtual std::optional<AccessibilityElement> elementAtPoint(Point point, double timeout) = 0;
    // The element that stands for the whole desktop (its focused application, its focused element);
    // absent where the service has none.
    virtual std::optional<AccessibilityElement> systemWideElement() { return std::nullopt; }
    // The element of a running application.
    virtual std::optional<AccessibilityElement> applicationElement(int32_t pid) = 0;
    // The process that owns the element.
    virtual std::optional<int32_t> pid(AccessibilityElement element) = 0;

    // Later calls on this element wait at most `seconds` (0 restores the default).
    virtual void setMessagingTimeout(AccessibilityElement element, double seconds) = 0;

    virtual std::optional<AccessibilityValue> attribute(AccessibilityElement element,
                                                        const std::string& name) = 0;
    // Several attributes of one element, in the order named, each as `attribute` reads it. A service
    // that can fetch them in one exchange answers them all from it.
    virtual std::vector<std::optional<AccessibilityValue>> attributes(AccessibilityElement element,
                                                                      const std::vector<std::string>& names);
    virtual std::optional<AccessibilityValue> parameterizedAttribute(AccessibilityElement element,
                                                                     const std::string& name,
                                                                     const AccessibilityValue& parameter) = 0;
    virtual bool isAttributeSettable(AccessibilityElement element, const std::string& name) = 0;
    // Whether the element took the value.
    virtual bool setAttribute(AccessibilityElement element, const std::string& name,
                              const AccessibilityValue& value) = 0;

    virtual std::vector<std::string> actionNames(AccessibilityElement element) = 0;
    // Whether the element performed the action.
    virtual bool performAction(AccessibilityElement element, const std::string& name) = 0;

    // Typed reads: absent when the attribute is missing or holds another type.
    std::optional<std::string> stringAttribute(AccessibilityElement element, const std::string& name);
    std::optional<std::vector<std::string>> stringListAttribute(AccessibilityElement element,
                                                                const std::string& name);
    std::optional<AccessibilityElement> elementAttribute(AccessibilityElement element,
                                                         const std::string& name);
};

}  // namespace tavlin
