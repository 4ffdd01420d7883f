// Key combinations and action words through the engine's own keyboard, over a recording poster and a
// manual clock: the timelines show each pause the key lane slept.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/injection/keyboard_controller.h"
#include "tests/injection/key_rig.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

std::vector<std::string> combo(const std::string& spec, int repeatCount = 1) {
    KeyRig keys;
    keys.engine().keyCombo(spec, repeatCount);
    return keys.timeline();
}

TEST(KeyCombo, ModifiersArePressedInOrderAndReleasedInReverseWithTheirPauses) {
    KeyRig keys;
    keys.engine().keyCombo("cmd+shift+z", 1);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY FLAGS 55 flags=0x100000", "+4 KEY FLAGS 56 flags=0x120000",
                            "+4 KEY DOWN 6 flags=0x120000", "+4 KEY UP 6 flags=0x120000",
                            "+4 KEY FLAGS 56 flags=0x100000", "+3 KEY FLAGS 55 flags=0x0"));
    EXPECT_EQ(keys.elapsedMs(), 22);
}

TEST(KeyCombo, KeysKeepTheirOwnFlagsBesideTheModifiers) {
    EXPECT_THAT(combo("a"), ElementsAre("+0 KEY DOWN 0 flags=0x0", "+0 KEY UP 0 flags=0x0"));
    EXPECT_THAT(combo("f5"), ElementsAre("+0 KEY DOWN 96 flags=0x800000", "+0 KEY UP 96 flags=0x800000"));
    EXPECT_THAT(combo("left"), ElementsAre("+0 KEY DOWN 123 flags=0xa00000", "+0 KEY UP 123 flags=0xa00000"));
    EXPECT_THAT(combo("shift+f5"),
                ElementsAre("+0 KEY FLAGS 56 flags=0x20000", "+4 KEY DOWN 96 flags=0x820000",
                            "+4 KEY UP 96 flags=0x820000", "+4 KEY FLAGS 56 flags=0x0"));
    EXPECT_THAT(combo("!"), ElementsAre("+0 KEY FLAGS 56 flags=0x20000", "+4 KEY DOWN 18 flags=0x20000",
                                        "+4 KEY UP 18 flags=0x20000", "+4 KEY FLAGS 56 flags=0x0"));
    EXPECT_THAT(combo("ctrl+opt+cmd+left"),
                ElementsAre("+0 KEY FLAGS 59 flags=0x40000", "+4 KEY FLAGS 58 flags=0xc0000",
                            "+4 KEY FLAGS 55 flags=0x1c0000", "+4 KEY DOWN 123 flags=0xbc0000",
                            "+4 KEY UP 123 flags=0xbc0000", "+4 KEY FLAGS 55 flags=0xc0000",
                            "+3 KEY FLAGS 58 flags=0x40000", "+3 KEY FLAGS 59 flags=0x0"));
}

TEST(KeyCombo, ASwitcherTabOutlastsItsModifiers) {
    // The switcher's modifier goes up while Tab is still down, in the same time as any combination.
    KeyRig keys;
    keys.engine().keyCombo("option+shift+tab", 1);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY FLAGS 58 flags=0x80000", "+4 KEY FLAGS 56 flags=0xa0000",
                            "+4 KEY DOWN 48 flags=0xa0000", "+4 KEY FLAGS 56 flags=0x80000",
                            "+3 KEY FLAGS 58 flags=0x0", "+3 KEY UP 48 flags=0x0"));
    EXPECT_EQ(keys.elapsedMs(), 22);
}

TEST(KeyCombo, RepeatsAreOneToSixtySixMillisecondsApart) {
    struct Case {
        int repeatCount;
        int combos;
    };
    for (const Case c : {Case{0, 1}, Case{-4, 1}, Case{3, 3}, Case{60, 60}, Case{100, 60}}) {
        KeyRig keys;
        keys.engine().keyCombo("cmd+c", c.repeatCount);
        const auto lines = keys.timeline();
        ASSERT_EQ(lines.size(), 4u * c.combos) << c.repeatCount;
        // Each combination takes 4 + 4 + 4 + 3 ms; 6 ms lie between two.
        for (int i = 1; i < c.combos; ++i) EXPECT_EQ(lines[4 * i], "+9 KEY FLAGS 55 flags=0x100000");
        EXPECT_EQ(keys.elapsedMs(), 15 * c.combos + 6 * (c.combos - 1)) << c.repeatCount;
    }
    KeyRig keys;
    keys.engine().keyCombo("tab", 3);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY DOWN 48 flags=0x0", "+0 KEY UP 48 flags=0x0", "+6 KEY DOWN 48 flags=0x0",
                            "+0 KEY UP 48 flags=0x0", "+6 KEY DOWN 48 flags=0x0", "+0 KEY UP 48 flags=0x0"));
}

TEST(KeyCombo, ActionWordsRunTheirActions) {
    struct Case {
        std::string spec;
        int repeatCount;
        std::vector<std::string> calls;  // empty: nothing runs and nothing is posted
    };
    const std::vector<Case> cases = {
        {"zoom:in", 3, {"performZoom 1 3"}},
        {"ZOOM:IN", 0, {"performZoom 1 0"}},
        {"Zoom:Out", 25, {"performZoom 0 25"}},
        {" zoom:in", 1, {}},
        {"zoom:in ", 1, {}},
        {"swipe:prev", 1, {"performHorizontalNav 1"}},
        {"SWIPE:NEXT", 1, {"performHorizontalNav 0"}},
        {"winrail:next", 0, {"stepWindowRail 1"}},
        {"winrail:next", 20, {"stepWindowRail 8"}},
        {"winrail:prev", 3, {"stepWindowRail -3"}},
        {"appswitch:quicknext", 5, {"quickAppSwitch 1"}},
        {"appswitch:quickprev", 1, {"quickAppSwitch 0"}},
        {"appswitch:next", 0, {"holdAppSwitch 1 1"}},
        {"appswitch:prev", 12, {"holdAppSwitch 0 8"}},
        {"appswitch:end", 1, {"releaseAppSwitcher"}},
        {"AppSwitch:Cancel", 1, {"cancelAppSwitch"}},
        {"media_play_pause", 1, {"postMediaKey 16 1"}},
        {"media_play", 20, {"postMediaKey 16 20"}},
        {"MEDIA_PAUSE", 2, {"postMediaKey 16 2"}},
        {"media_next", 1, {"postMediaKey 17 1"}},
        {"media_prev", 1, {"postMediaKey 18 1"}},
        {"media_previous", 4, {"postMediaKey 18 4"}},
        {"winrail:focus:Win 7 ", 1, {"focusRailItem [Win 7 ]"}},
        {"winrail:focus:", 1, {"focusRailItem []"}},
        {"Winrail:focus:x", 1, {}},
        {"winrail:close: w1\n", 1, {"closeRailItem [w1]"}},
    };
    for (const Case& c : cases) {
        KeyRig keys;
        keys.engine().keyCombo(c.spec, c.repeatCount);
        EXPECT_EQ(keys.hookLines(), c.calls) << "spec \"" << c.spec << "\"";
        EXPECT_THAT(keys.timeline(), IsEmpty()) << "spec \"" << c.spec << "\"";
    }
}

TEST(KeyCombo, AnActionWordCountsAsHandledEvenWhenItDoesNothing) {
    KeyRig keys;
    KeyboardController controller(keys.engine(), keys.engine().keyboardLayoutResolver());
    EXPECT_TRUE(controller.handlePseudoSpec("winrail:close: \t ", 1));
    EXPECT_TRUE(controller.handlePseudoSpec("media_next", 1));
    EXPECT_FALSE(controller.handlePseudoSpec("cmd+c", 1));
    EXPECT_FALSE(controller.handlePseudoSpec("media", 1));
    EXPECT_THAT(keys.hookLines(), ElementsAre("postMediaKey 17 1"));
}

TEST(KeyCombo, SyncCallsReturnOnceTheLaneHasPostedEverything) {
    KeyRig keys;
    keys.engine().keyComboSync("cmd+c", 2);
    EXPECT_EQ(keys.rig.poster->lines().size(), 8u);  // read without waiting for the lanes
    keys.engine().keyComboSync("cmd + c", 1);
    keys.engine().paste();
    EXPECT_THAT(keys.rig.poster->lines(),
                testing::ElementsAreArray(
                    {"KEY FLAGS 55 flags=0x100000", "KEY DOWN 8 flags=0x100000", "KEY UP 8 flags=0x100000",
                     "KEY FLAGS 55 flags=0x0", "KEY FLAGS 55 flags=0x100000", "KEY DOWN 8 flags=0x100000",
                     "KEY UP 8 flags=0x100000", "KEY FLAGS 55 flags=0x0", "KEY FLAGS 55 flags=0x100000",
                     "KEY DOWN 9 flags=0x100000", "KEY UP 9 flags=0x100000", "KEY FLAGS 55 flags=0x0"}));
    keys.engine().keyComboSync("media_next", 1);
    EXPECT_THAT(keys.log->lines(), ElementsAre("postMediaKey 17 1"));
}

TEST(KeyCombo, ALeftPressAndReleasingEverythingLetGoOfTheAppSwitcher) {
    KeyRig keys;
    keys.engine().buttonDown(EngineMouseButton::right);
    EXPECT_THAT(keys.hookLines(), IsEmpty());
    keys.engine().buttonDown(EngineMouseButton::left);
    EXPECT_THAT(keys.hookLines(), ElementsAre("releaseAppSwitcher"));
    keys.engine().releaseAll();
    EXPECT_THAT(keys.hookLines(), ElementsAre("releaseAppSwitcher", "releaseAppSwitcher"));
}

TEST(KeyCombo, SpecsFollowTheSelectedLayout) {
    auto layout = std::make_shared<FakeKeyboardLayout>("de", FakeKeyboardLayout::germanKeys());
    KeyRig keys(false, layout);
    // Read on this thread, the main one, so the lane finds a filled cache.
    keys.engine().keyboardLayoutResolver()->currentMap();
    keys.engine().keyCombo("cmd+z", 1);
    EXPECT_THAT(keys.timeline(),
                ElementsAre("+0 KEY FLAGS 55 flags=0x100000", "+4 KEY DOWN 16 flags=0x100000",
                            "+4 KEY UP 16 flags=0x100000", "+4 KEY FLAGS 55 flags=0x0"));
}

}  // namespace
}  // namespace tavlin
