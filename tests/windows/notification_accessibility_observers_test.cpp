// Accessibility observers over per-process change reports: which registrations let a report through,
// what an observer refuses, and that dropping it ends its subscription.
#include <gtest/gtest.h>

#include "TavlinMac/windows/notification_accessibility_observers.h"
#include "tests/support/fake_accessibility.h"

namespace tavlin {
namespace {

constexpr int32_t editorPID = 100;
constexpr int32_t mailPID = 200;

class NotificationObserversTest : public ::testing::Test {
  protected:
    void SetUp() override {
        editorApp = tree->add({editorPID, {{"AXRole", std::string("AXApplication")}}, {}, {}, {}});
        draft = tree->add({editorPID, {{"AXRole", std::string("AXWindow")}}, {}, {}, editorApp});
        notes = tree->add({editorPID, {{"AXRole", std::string("AXWindow")}}, {}, {}, editorApp});
        mailApp = tree->add({mailPID, {{"AXRole", std::string("AXApplication")}}, {}, {}, {}});
        inbox = tree->add({mailPID, {{"AXRole", std::string("AXWindow")}}, {}, {}, mailApp});
    }
    std::unique_ptr<AccessibilityObserver> observe(int32_t pid) {
        return observers.makeObserver(
            pid, [this](AccessibilityElement e, const std::string& name) { seen.emplace_back(e, name); });
    }
    // What one report brings through, forgetting what came before.
    bool passes(AccessibilityElement element, const std::string& name) {
        seen.clear();
        tree->post(element, name);
        return seen == std::vector<std::pair<AccessibilityElement, std::string>>{{element, name}};
    }

    std::shared_ptr<FakeAccessibility> tree = std::make_shared<FakeAccessibility>();
    NotificationAccessibilityObservers observers{tree, tree};
    AccessibilityElement editorApp, draft, notes, mailApp, inbox;
    std::vector<std::pair<AccessibilityElement, std::string>> seen;
};

TEST_F(NotificationObserversTest, ReportsPassForTheirElementOrTheApplication) {
    auto observer = observe(editorPID);
    ASSERT_TRUE(observer);
    EXPECT_FALSE(passes(draft, "AXTitleChanged")) << "nothing registered yet";

    ASSERT_TRUE(observer->add(editorApp, "AXFocusedWindowChanged"));
    ASSERT_TRUE(observer->add(draft, "AXTitleChanged"));
    EXPECT_TRUE(passes(draft, "AXFocusedWindowChanged")) << "the application covers its windows";
    EXPECT_TRUE(passes(notes, "AXFocusedWindowChanged"));
    EXPECT_TRUE(passes(draft, "AXTitleChanged"));
    EXPECT_FALSE(passes(notes, "AXTitleChanged")) << "registered on the other window only";
    EXPECT_FALSE(passes(draft, "AXMainWindowChanged"));
    EXPECT_FALSE(passes(inbox, "AXFocusedWindowChanged")) << "another process";

    observer->remove(draft, "AXTitleChanged");
    EXPECT_FALSE(passes(draft, "AXTitleChanged"));
    ASSERT_TRUE(observer->add(editorApp, "AXTitleChanged"));
    EXPECT_TRUE(passes(notes, "AXTitleChanged"));
}

TEST_F(NotificationObserversTest, RegistrationsOutsideTheProcessOrOfUnknownNamesAreRefused) {
    auto observer = observe(editorPID);
    ASSERT_TRUE(observer);
    EXPECT_FALSE(observer->add(inbox, "AXTitleChanged"));
    EXPECT_FALSE(observer->add(mailApp, "AXFocusedWindowChanged"));
    EXPECT_FALSE(observer->add(AccessibilityElement{}, "AXTitleChanged"));
    EXPECT_FALSE(observer->add(draft, "AXValueChanged"));
    EXPECT_FALSE(observers.makeObserver(300, [](AccessibilityElement, const std::string&) {}))
        << "a process without an application element";
}

TEST_F(NotificationObserversTest, DroppingTheObserverEndsItsSubscription) {
    auto editor = observe(editorPID);
    auto mail = observe(mailPID);
    ASSERT_TRUE(editor && mail);
    ASSERT_TRUE(editor->add(editorApp, "AXTitleChanged"));
    ASSERT_TRUE(mail->add(mailApp, "AXTitleChanged"));
    EXPECT_EQ(tree->subscriptionCount(), 2u);

    editor.reset();
    EXPECT_EQ(tree->subscriptionCount(), 1u);
    EXPECT_FALSE(passes(draft, "AXTitleChanged"));
    EXPECT_TRUE(passes(inbox, "AXTitleChanged"));
}

}  // namespace
}  // namespace tavlin
