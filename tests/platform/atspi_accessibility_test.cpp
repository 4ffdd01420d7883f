#include "platform/atspi/atspi_accessibility.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "platform/atspi/layered_accessibility.h"
#include "tests/support/fake_accessibility.h"

namespace tavlin {
namespace {

TEST(AtspiAccessibilityWithoutABus, ReadsNothingAndLeavesTheWindowLevelWorking) {
    // Before the backend's first use in this process: no display to find the bus on and a session
    // bus that is not there.
    unsetenv("DISPLAY");
    unsetenv("AT_SPI_BUS_ADDRESS");
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavlin-no-bus", 1);
    auto contents = std::make_shared<AtspiAccessibility>();
    EXPECT_FALSE(contents->isTrusted());
    EXPECT_FALSE(contents->elementAtPoint({10, 10}, 0.25));
    EXPECT_FALSE(contents->applicationElement(1));
    EXPECT_TRUE(contents->windows(1).empty());
    // An id this backend would hand out, but never did.
    const AccessibilityElement unknown{(uint64_t(1) << 63) | 7};
    EXPECT_FALSE(contents->attribute(unknown, "AXRole"));
    EXPECT_EQ(contents->attributes(unknown, {"AXRole", "AXTitle"}).size(), 2u);
    EXPECT_FALSE(contents->performAction(unknown, "AXPress"));

    auto windowLevel = std::make_shared<FakeAccessibility>();
    const AccessibilityElement app =
        windowLevel->add({77, {{"AXRole", std::string("AXApplication")}, {"AXTitle", std::string("Editor")}}, {}, {}, {}});
    LayeredAccessibility ax(windowLevel, windowLevel, contents);
    EXPECT_TRUE(ax.isTrusted());
    EXPECT_EQ(ax.applicationElement(77), app);
    EXPECT_EQ(ax.stringAttribute(app, "AXTitle"), "Editor");
    EXPECT_FALSE(ax.attribute(app, "AXMenuBar"));
    EXPECT_FALSE(ax.attribute(app, "AXFocusedUIElement"));
}

}  // namespace
}  // namespace tavlin
