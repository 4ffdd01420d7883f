#include "TavlinMac/system_ui/ax_search.h"

#include "base/strings.h"

namespace tavlin {

namespace {

constexpr double elementTimeout = 0.2;

}  // namespace

bool containsText(const std::string& haystack, const char* needle) {
    return haystack.find(needle) != std::string::npos;
}

std::string lowerAXString(Accessibility& ax, AccessibilityElement element, const std::string& name) {
    return lowercased(ax.stringAttribute(element, name).value_or(""));
}

AXLabels readAXLabels(Accessibility& ax, AccessibilityElement element, bool withSubrole) {
    AXLabels l;
    l.identifier = lowerAXString(ax, element, "AXIdentifier");
    l.description = lowerAXString(ax, element, "AXDescription");
    l.title = lowerAXString(ax, element, "AXTitle");
    if (withSubrole) l.subrole = lowerAXString(ax, element, "AXSubrole");
    return l;
}

std::vector<AccessibilityElement> axChildren(Accessibility& ax, AccessibilityElement element,
                                             const std::string& name) {
    const std::optional<AccessibilityValue> value = ax.attribute(element, name);
    if (!value) return {};
    if (const auto* list = std::get_if<std::vector<AccessibilityElement>>(&*value)) return *list;
    return {};
}

std::optional<AccessibilityElement> searchAXTree(Accessibility& ax, AccessibilityElement element, int depth,
                                                 const AXMatcher& matcher) {
    if (depth > 5) return std::nullopt;
    ax.setMessagingTimeout(element, elementTimeout);
    if (matcher(readAXLabels(ax, element, true))) return element;
    const std::vector<AccessibilityElement> children = axChildren(ax, element);
    for (size_t i = 0; i < children.size() && i < 32; ++i) {
        if (auto found = searchAXTree(ax, children[i], depth + 1, matcher)) return found;
    }
    return std::nullopt;
}

bool isControlCenterExtra(const AXLabels& l) {
    if (containsText(l.identifier, "controlcenter") || containsText(l.identifier, "bento")) return true;
    if (l.description == "control center" || l.description == "控制中心") return true;
    if (l.title == "control center" || l.title == "控制中心") return true;
    return (l.subrole == "axmenuextra" || l.subrole == "axmenubarextra") &&
           (containsText(l.description, "control") || containsText(l.description, "控制"));
}

bool isControlCenterHit(const AXLabels& l) {
    return containsText(l.identifier, "controlcenter") || containsText(l.description, "control") ||
           containsText(l.description, "控制") || containsText(l.title, "control") ||
           containsText(l.title, "控制");
}

bool isClockExtra(const AXLabels& l) {
    return l.identifier == "com.apple.menuextra.clock" || containsText(l.identifier, "menuextra.clock") ||
           l.description == "clock" || l.description == "时钟" || l.title == "clock" || l.title == "时钟";
}

bool isClockHit(const AXLabels& l) {
    return containsText(l.identifier, "clock") || l.description == "clock" || l.description == "时钟" ||
           l.title == "clock" || l.title == "时钟";
}

}  // namespace tavlin
