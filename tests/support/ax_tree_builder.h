#pragma once

#include <map>
#include <string>
#include <vector>

#include "tests/support/fake_accessibility.h"

namespace tavlin {

// One element of a scripted tree, with its children; built into a FakeAccessibility by buildAXTree.
struct AXSpec {
    std::map<std::string, AccessibilityValue> attributes;
    std::vector<AXSpec> children;
    std::vector<std::string> actions;
};

// A frame as "AXPosition" and "AXSize".
inline std::map<std::string, AccessibilityValue> withFrame(
    std::map<std::string, AccessibilityValue> attributes, Rect frame) {
    attributes["AXPosition"] = Point{frame.x, frame.y};
    attributes["AXSize"] = Size{frame.width, frame.height};
    return attributes;
}

// Adds the tree in process `pid`, linking "AXChildren" and parents; returns the root.
inline AccessibilityElement buildAXTree(FakeAccessibility& ax, int32_t pid, const AXSpec& spec,
                                        AccessibilityElement parent = {}) {
    FakeAccessibility::Node node;
    node.pid = pid;
    node.attributes = spec.attributes;
    node.actions = spec.actions;
    node.parent = parent;
    const AccessibilityElement element = ax.add(std::move(node));
    if (!spec.children.empty()) {
        std::vector<AccessibilityElement> kids;
        for (const AXSpec& child : spec.children) kids.push_back(buildAXTree(ax, pid, child, element));
        ax.putAttribute(element, "AXChildren", kids);
    }
    return element;
}

}  // namespace tavlin
