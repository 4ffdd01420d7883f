#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "TavlinMac/probes/editable_field_probe.h"
#include "TavlinMac/probes/selection_probe.h"
#include "base/clock.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_workspace.h"

namespace tavlin {

using Attrs = std::map<std::string, AccessibilityValue>;

// The attributes plus a frame.
inline Attrs framed(Rect frame, Attrs attrs = {}) {
    attrs["AXPosition"] = Point{frame.x, frame.y};
    attrs["AXSize"] = Size{frame.width, frame.height};
    return attrs;
}

// A scripted tree on a manual clock, built node by node.
struct AXTree {
    explicit AXTree(std::shared_ptr<ManualClock> clock)
        : clock(std::move(clock)), ax(std::make_shared<FakeAccessibility>(this->clock)) {}

    AccessibilityElement node(int32_t pid, Attrs attrs, AccessibilityElement parent = {},
                              std::set<std::string> settable = {}) {
        FakeAccessibility::Node n;
        n.pid = pid;
        n.attributes = std::move(attrs);
        n.parent = parent;
        n.settable = std::move(settable);
        return ax->add(std::move(n));
    }
    AccessibilityElement app(int32_t pid, Attrs attrs = {}, std::set<std::string> settable = {}) {
        attrs["AXRole"] = std::string("AXApplication");
        return node(pid, std::move(attrs), {}, std::move(settable));
    }
    // Makes `kids` the children of `parent`, and `parent` their parent.
    void children(AccessibilityElement parent, const std::vector<AccessibilityElement>& kids) {
        ax->setValue(parent, "AXChildren", kids);
        for (AccessibilityElement kid : kids) ax->setParent(kid, parent);
    }
    AccessibilityElement systemWide(Attrs attrs = {}) {
        const AccessibilityElement element = node(0, std::move(attrs));
        ax->setSystemWide(element);
        return element;
    }

    std::shared_ptr<ManualClock> clock;
    std::shared_ptr<FakeAccessibility> ax;
};

inline AccessibilityValue role(const char* name) {
    return std::string(name);
}

// The two probes over a scripted tree, the pointer at (500, 300), one 1920×1080 display and the
// front application of pid 42 ("Notes").
struct AXProbeRig {
    static constexpr int32_t pid = 42;
    static constexpr int32_t ownPID = 7;

    AXProbeRig() {
        workspace->setFrontmost(RunningApplication{"org.example.notes", "Notes", pid});
        AXProbeContext context;
        context.accessibility = tree.ax;
        context.workspace = workspace;
        context.clock = clock;
        context.ownPID = ownPID;
        context.pointerLocation = [this] { return pointer; };
        context.isPointOverOwnWindow = [this](Point) { return overOwnWindow; };
        context.ensureManualAccessibility = [this](int32_t p, bool synchronously) {
            manualRequests.push_back(p);
            return synchronously && onManualSwitch ? onManualSwitch() : false;
        };
        context.applicationForPID = [this](int32_t p) -> std::optional<RunningApplication> {
            std::optional<RunningApplication> front = workspace->frontmostApplication();
            if (front && front->pid == p) return front;
            return std::nullopt;
        };
        context.displayBounds = [] { return std::vector<Rect>{{0, 0, 1920, 1080}}; };
        selection = std::make_shared<SelectionProbe>(std::move(context));
        editable = std::make_shared<EditableFieldProbe>(selection, [this] { return iBeam; });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AXTree tree{clock};
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::optional<Point> pointer = Point{500, 300};
    bool overOwnWindow = false;
    bool iBeam = false;
    std::vector<int32_t> manualRequests;
    // What a synchronous manual-accessibility request does; empty: nothing, answering false.
    std::function<bool()> onManualSwitch;
    std::shared_ptr<SelectionProbe> selection;
    std::shared_ptr<EditableFieldProbe> editable;
};

}  // namespace tavlin
