#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/accessibility.h"

namespace tavlin {

// The lower-cased labels a matcher looks at; a missing attribute is the empty string.
struct AXLabels {
    std::string identifier;
    std::string description;
    std::string title;
    std::string subrole;
};

using AXMatcher = std::function<bool(const AXLabels&)>;

// The lower-cased string attribute, or "" when missing or not text.
std::string lowerAXString(Accessibility& ax, AccessibilityElement element, const std::string& name);
// Identifier, description, title and (when asked) subrole, lower-cased.
AXLabels readAXLabels(Accessibility& ax, AccessibilityElement element, bool withSubrole);
// A list of elements ("AXChildren", "AXWindows"), or nothing when missing or of another type.
std::vector<AccessibilityElement> axChildren(Accessibility& ax, AccessibilityElement element,
                                             const std::string& name = "AXChildren");

// Depth first from `depth` (levels up to 5), at most 32 children a node, each element given 0.2 s.
std::optional<AccessibilityElement> searchAXTree(Accessibility& ax, AccessibilityElement element, int depth,
                                                 const AXMatcher& matcher);

// The menu-bar matchers.
bool isControlCenterExtra(const AXLabels& l);
bool isControlCenterHit(const AXLabels& l);
bool isClockExtra(const AXLabels& l);
bool isClockHit(const AXLabels& l);

bool containsText(const std::string& haystack, const char* needle);

}  // namespace tavlin
