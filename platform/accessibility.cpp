#include "platform/accessibility.h"

namespace tavlin {

namespace {

template <class T>
std::optional<T> as(std::optional<AccessibilityValue> value) {
    if (!value) return std::nullopt;
    if (T* typed = std::get_if<T>(&*value)) return std::move(*typed);
    return std::nullopt;
}

}  // namespace

std::vector<std::optional<AccessibilityValue>> Accessibility::attributes(
    AccessibilityElement element, const std::vector<std::string>& names) {
    std::vector<std::optional<AccessibilityValue>> values;
    values.reserve(names.size());
    for (const std::string& name : names) values.push_back(attribute(element, name));
    return values;
}

std::optional<std::string> Accessibility::stringAttribute(AccessibilityElement element,
                                                          const std::string& name) {
    return as<std::string>(attribute(element, name));
}

std::optional<std::vector<std::string>> Accessibility::stringListAttribute(AccessibilityElement element,
                                                                           const std::string& name) {
    return as<std::vector<std::string>>(attribute(element, name));
}

std::optional<AccessibilityElement> Accessibility::elementAttribute(AccessibilityElement element,
                                                                    const std::string& name) {
    return as<AccessibilityElement>(attribute(element, name));
}

}  // namespace tavlin
