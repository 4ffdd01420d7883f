#include "TavlinMac/probes/window_title_probe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/fake_accessibility.h"

namespace tavlin {
namespace {

using Attrs = std::map<std::string, AccessibilityValue>;

TEST(WindowTitleProbe, TitleAndDocumentCompose) {
    struct Case {
        const char* title;
        const char* document;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"Slides", "file:///tmp/Q3.key", "Slides (Q3.key)"},
        {"Q3 Review", "Q3", "Q3 Review"},
        {"Q3.KEY - Slides", "file:///tmp/q3.key", "Q3.KEY - Slides"},
        {"", "file:///tmp/a.txt", "file:///tmp/a.txt"},
        {"Notes", "", "Notes"},
        {"", "", ""},
        {"Report", "file:///tmp/My%20Deck.key", "Report (My Deck.key)"},
        {"Deck", "My Deck", "Deck (My Deck)"},
        {"Site", "https://example.com/docs/?q=1#top", "Site (docs)"},
        {"Home", "https://example.com", "Home"},
        {"Root", "file:///", "Root (/)"},
        {"Report", "file:///tmp/%E6%8A%A5%E5%91%8A.pages", "Report (报告.pages)"},
        {"Report", "/home/u/plan.odt", "Report (plan.odt)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.title) + " | " + c.document);
        EXPECT_EQ(WindowTitleProbe::composeTitle(c.title, c.document), c.expected);
    }
}

TEST(WindowTitleProbe, WindowAttributesAreTrimmedAndAskedBriefly) {
    FakeAccessibility ax;
    const AccessibilityElement window = ax.add(
        {1,
         Attrs{{"AXTitle", std::string("  Slides \n")}, {"AXDocument", std::string(" file:///tmp/Q3.key\t")}},
         {},
         {},
         {}});
    EXPECT_EQ(WindowTitleProbe::windowTitle(ax, window), "Slides (Q3.key)");
    EXPECT_EQ(ax.messagingTimeout(window), WindowTitleProbe::messagingTimeout);
}

TEST(WindowTitleProbe, FrontWindowTitleTriesFocusedThenMainThenEveryWindow) {
    struct Case {
        const char* name;
        bool focused;
        bool main;
        bool listed;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"focused window", true, true, true, "Focused"},
        {"main window when the focused one has no title", false, true, true, "Main"},
        {"the first titled window of the list", false, false, true, "Listed"},
        {"no titled window", false, false, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeAccessibility ax;
        constexpr int32_t pid = 31;
        auto window = [&](const char* title) {
            return ax.add({pid, Attrs{{"AXTitle", std::string(title)}}, {}, {}, {}});
        };
        const AccessibilityElement untitled = window("  ");
        const AccessibilityElement focused = c.focused ? window("Focused") : untitled;
        const AccessibilityElement main = c.main ? window("Main") : untitled;
        const std::vector<AccessibilityElement> list =
            c.listed ? std::vector{untitled, window("Listed"), window("Later")} : std::vector{untitled};
        const AccessibilityElement appElement = ax.add({pid,
                                                        Attrs{{"AXRole", std::string("AXApplication")},
                                                              {"AXFocusedWindow", focused},
                                                              {"AXMainWindow", main},
                                                              {"AXWindows", list}},
                                                        {},
                                                        {},
                                                        {}});
        EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, pid), c.expected);
        EXPECT_EQ(ax.messagingTimeout(appElement), WindowTitleProbe::messagingTimeout);
    }
}

TEST(WindowTitleProbe, NoTitleWithoutATrustedTreeOrAnApplication) {
    FakeAccessibility ax;
    const AccessibilityElement window = ax.add({5, Attrs{{"AXTitle", std::string("Doc")}}, {}, {}, {}});
    ax.add({5, Attrs{{"AXRole", std::string("AXApplication")}, {"AXFocusedWindow", window}}, {}, {}, {}});
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, 5), "Doc");
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, 6), std::nullopt);
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, 0), std::nullopt);
    ax.setTrusted(false);
    EXPECT_EQ(WindowTitleProbe::frontWindowTitle(ax, 5), std::nullopt);
}

}  // namespace
}  // namespace tavlin
