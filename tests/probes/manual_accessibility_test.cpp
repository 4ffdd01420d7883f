#include "TavlinMac/probes/manual_accessibility.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/probes/ax_probe_rig.h"

namespace tavlin {
namespace {

constexpr int32_t ownPID = 7;

struct ManualRig {
    explicit ManualRig(bool withNotice = true) {
        ManualAccessibility::Dependencies deps;
        deps.accessibility = tree.ax;
        deps.ownPID = ownPID;
        deps.applicationForPID = [this](int32_t pid) -> std::optional<RunningApplication> {
            const auto it = bundles.find(pid);
            if (it == bundles.end()) return std::nullopt;
            return RunningApplication{it->second, "App", pid};
        };
        if (withNotice) deps.notice = [this](std::string_view text) { notices.emplace_back(text); };
        manual = std::make_unique<ManualAccessibility>(std::move(deps));
    }

    // An application whose tree switch reads `manual` (absent: no such attribute) and takes writes.
    AccessibilityElement app(int32_t pid, std::optional<AccessibilityValue> manualValue = false,
                             std::set<std::string> settable = {"AXManualAccessibility"}) {
        Attrs attrs;
        if (manualValue) attrs["AXManualAccessibility"] = *manualValue;
        return tree.app(pid, std::move(attrs), std::move(settable));
    }
    std::optional<AccessibilityValue> value(AccessibilityElement element, const std::string& name) {
        const Attrs attrs = tree.ax->attributesOf(element);
        const auto it = attrs.find(name);
        if (it == attrs.end()) return std::nullopt;
        return it->second;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    AXTree tree{clock};
    std::map<int32_t, std::string> bundles;
    std::vector<std::string> notices;
    std::unique_ptr<ManualAccessibility> manual;
};

TEST(ManualAccessibility, NoProcessAndThisProcessAreRefusedWithoutTouchingTheSet) {
    ManualRig rig;
    for (int32_t pid : {0, -5, ownPID}) {
        for (bool synchronously : {true, false}) {
            EXPECT_FALSE(rig.manual->ensureManualAccessibility(pid, synchronously)) << pid;
        }
    }
    EXPECT_TRUE(rig.manual->handledPIDs().empty());
    EXPECT_EQ(rig.tree.ax->messageCount(), 0);
}

TEST(ManualAccessibility, SwitchesOnceThenOnlyRefreshesRecency) {
    ManualRig rig;
    const AccessibilityElement app = rig.app(100);
    rig.app(101);
    rig.app(102);

    EXPECT_TRUE(rig.manual->ensureManualAccessibility(100, true));
    EXPECT_EQ(rig.value(app, "AXManualAccessibility"), AccessibilityValue(true));
    EXPECT_EQ(rig.tree.ax->messagingTimeout(app), 0.25);
    EXPECT_TRUE(rig.manual->ensureManualAccessibility(101, true));
    EXPECT_TRUE(rig.manual->ensureManualAccessibility(102, true));

    // Undo the switch: a second request must not look again.
    rig.tree.ax->setValue(app, "AXManualAccessibility", false);
    const int messages = rig.tree.ax->messageCount();
    EXPECT_FALSE(rig.manual->ensureManualAccessibility(100, true));
    EXPECT_EQ(rig.tree.ax->messageCount(), messages);
    EXPECT_EQ(rig.value(app, "AXManualAccessibility"), AccessibilityValue(false));
    EXPECT_EQ(rig.manual->handledPIDs(), (std::vector<int32_t>{101, 102, 100}));
}

TEST(ManualAccessibility, TheRequestAfterTheLastOfTheSetEvictsTheLeastRecent) {
    ManualRig rig;
    const AccessibilityElement first = rig.app(1000);
    for (int32_t pid = 1000; pid < 1128; ++pid) rig.manual->ensureManualAccessibility(pid, true);
    ASSERT_EQ(rig.manual->handledPIDs().size(), 128u);
    EXPECT_EQ(rig.manual->handledPIDs().front(), 1000);

    rig.manual->ensureManualAccessibility(1128, true);
    const std::vector<int32_t> handled = rig.manual->handledPIDs();
    ASSERT_EQ(handled.size(), 128u);
    EXPECT_EQ(handled.front(), 1001);
    EXPECT_EQ(handled.back(), 1128);

    // The evicted process is handled afresh: its (reset) switch is turned on again.
    rig.tree.ax->setValue(first, "AXManualAccessibility", false);
    EXPECT_TRUE(rig.manual->ensureManualAccessibility(1000, true));
    EXPECT_EQ(rig.value(first, "AXManualAccessibility"), AccessibilityValue(true));
    EXPECT_EQ(rig.manual->handledPIDs().front(), 1002);
}

TEST(ManualAccessibility, WhatTheApplicationOffersDecides) {
    struct Case {
        const char* name;
        std::optional<AccessibilityValue> manual;
        std::set<std::string> settable;
        std::string bundle;
        std::optional<AccessibilityValue> enhanced;
        bool answer;
        const char* written;  // the attribute that reads true afterwards, if any
    };
    const std::vector<Case> cases = {
        {"already on", true, {"AXManualAccessibility"}, "", std::nullopt, false, nullptr},
        {"already on as a number", 1.0, {"AXManualAccessibility"}, "", std::nullopt, false, nullptr},
        {"off and writable",
         false,
         {"AXManualAccessibility"},
         "",
         std::nullopt,
         true,
         "AXManualAccessibility"},
        {"not a number counts as off",
         std::string("x"),
         {"AXManualAccessibility"},
         "",
         std::nullopt,
         true,
         "AXManualAccessibility"},
        {"write refused", false, {}, "", std::nullopt, false, nullptr},
        {"no switch, iWork in mixed case",
         std::nullopt,
         {"AXEnhancedUserInterface"},
         "com.apple.iWork.Keynote",
         false,
         true,
         "AXEnhancedUserInterface"},
        {"no switch, iWork already enhanced",
         std::nullopt,
         {"AXEnhancedUserInterface"},
         "com.apple.iwork.pages",
         true,
         false,
         nullptr},
        {"no switch, iWork without the enhanced attribute",
         std::nullopt,
         {"AXEnhancedUserInterface"},
         "com.apple.iwork.numbers",
         std::nullopt,
         false,
         nullptr},
        {"no switch, another application",
         std::nullopt,
         {"AXEnhancedUserInterface"},
         "org.example.editor",
         false,
         false,
         nullptr},
    };
    for (const Case& c : cases) {
        ManualRig rig;
        Attrs attrs;
        if (c.manual) attrs["AXManualAccessibility"] = *c.manual;
        if (c.enhanced) attrs["AXEnhancedUserInterface"] = *c.enhanced;
        const AccessibilityElement app = rig.tree.app(300, attrs, c.settable);
        rig.bundles[300] = c.bundle;
        EXPECT_EQ(rig.manual->ensureManualAccessibility(300, true), c.answer) << c.name;
        if (c.written) {
            EXPECT_EQ(rig.value(app, c.written), AccessibilityValue(true)) << c.name;
        } else {
            Attrs expected = attrs;
            expected["AXRole"] = std::string("AXApplication");
            EXPECT_EQ(rig.tree.ax->attributesOf(app), expected) << c.name << ": nothing written";
        }
        EXPECT_EQ(rig.manual->handledPIDs(), (std::vector<int32_t>{300})) << c.name;
    }
}

TEST(ManualAccessibility, ABackgroundRequestAnswersAtOnceAndSwitchesLater) {
    ManualRig rig;
    const AccessibilityElement app = rig.app(400);
    rig.tree.ax->holdMessages();
    EXPECT_TRUE(rig.manual->ensureManualAccessibility(400, false));
    // A second request finds the process handled and does not wait for the first.
    EXPECT_FALSE(rig.manual->ensureManualAccessibility(400, false));
    EXPECT_FALSE(rig.manual->ensureManualAccessibility(400, true));
    rig.tree.ax->releaseMessages();
    rig.manual->drain();
    EXPECT_EQ(rig.value(app, "AXManualAccessibility"), AccessibilityValue(true));
}

TEST(ManualAccessibility, WithoutATrustedServiceNothingChangesAndThatIsSaidOnce) {
    ManualRig rig;
    const AccessibilityElement app = rig.app(500);
    rig.app(501);
    rig.tree.ax->setTrusted(false);
    EXPECT_FALSE(rig.manual->ensureManualAccessibility(500, true));
    EXPECT_FALSE(rig.manual->ensureManualAccessibility(501, true));
    EXPECT_EQ(rig.value(app, "AXManualAccessibility"), AccessibilityValue(false));
    EXPECT_EQ(rig.notices.size(), 1u);
}

}  // namespace
}  // namespace tavlin
