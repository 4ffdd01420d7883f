// The xkbcommon keyboard layout against the Xvfb display of scripts/test-env.sh, with layouts loaded
// by setxkbmap.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_keyboard_layout.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

class X11KeyboardLayoutTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        ASSERT_TRUE(x.setKeyboardLayout("us"));
    }
    void TearDown() override {
        layout.reset();
        x.lockGroup(0);
        x.setKeyboardLayout("us");
        XDisplayTest::TearDown();
    }

    void makeLayout() {
        layout = std::make_unique<X11KeyboardLayout>();
        ASSERT_TRUE(layout->available());
        layout->setOnChange([this] { ++changes; });
    }

    std::unique_ptr<X11KeyboardLayout> layout;
    std::atomic<int> changes{0};
};

struct CharacterCase {
    uint16_t virtualKey;
    bool shifted;
    std::optional<char16_t> us;
    std::optional<char16_t> de;
};

// Key positions by virtual key code: 0 A, 6 Z, 16 Y, 18 1, 24 =, 39 ', 41 ;, 50 `, 49 space, 36 Return,
// 123 left arrow.
const CharacterCase characterCases[] = {
    {0, false, u'a', u'a'},
    {0, true, u'A', u'A'},
    {6, false, u'z', u'y'},
    {6, true, u'Z', u'Y'},
    {16, false, u'y', u'z'},
    {16, true, u'Y', u'Z'},
    {18, true, u'!', u'!'},
    {19, true, u'@', u'"'},
    {41, false, u';', u'ö'},
    {39, true, u'"', u'Ä'},
    {49, false, u' ', u' '},
    {36, false, u'\r', u'\r'},
    // Dead keys on the German layout: circumflex at the grave key, acute at the equals key.
    {50, false, u'`', std::nullopt},
    {24, false, u'=', std::nullopt},
    // A key that types no character, and codes with no key.
    {123, false, std::nullopt, std::nullopt},
    {0x34, false, std::nullopt, std::nullopt},
    {500, false, std::nullopt, std::nullopt},
};

TEST_F(X11KeyboardLayoutTest, ReadsCharactersByPositionAndFollowsALayoutChange) {
    makeLayout();
    EXPECT_EQ(layout->layoutID(), "us");
    for (const auto& c : characterCases)
        EXPECT_EQ(layout->character(c.virtualKey, c.shifted), c.us)
            << "us, key " << c.virtualKey << " shift " << c.shifted;

    ASSERT_TRUE(x.setKeyboardLayout("de"));
    // The layout's name and its keymap arrive in separate notifications: wait for both.
    ASSERT_TRUE(waitUntil(
        [&] { return changes > 0 && layout->layoutID() == "de" && layout->character(6, false) == u'y'; }))
        << changes << " changes, layout " << layout->layoutID();
    for (const auto& c : characterCases)
        EXPECT_EQ(layout->character(c.virtualKey, c.shifted), c.de)
            << "de, key " << c.virtualKey << " shift " << c.shifted;

    const int before = changes;
    ASSERT_TRUE(x.setKeyboardLayout("us"));
    ASSERT_TRUE(waitUntil(
        [&] { return changes > before && layout->layoutID() == "us" && layout->character(6, false) == u'z'; }));
    EXPECT_EQ(layout->character(6, false), u'z');
}

TEST_F(X11KeyboardLayoutTest, NamesTheVariantAndStopsReportingWithAnEmptyCallback) {
    makeLayout();
    ASSERT_TRUE(x.setKeyboardLayout("de", "nodeadkeys"));
    ASSERT_TRUE(waitUntil([&] { return layout->layoutID() == "de(nodeadkeys)"; })) << layout->layoutID();
    // Without dead keys the grave key types its circumflex.
    EXPECT_EQ(layout->character(50, false), u'^');

    layout->setOnChange({});
    const int before = changes;
    ASSERT_TRUE(x.setKeyboardLayout("us"));
    ASSERT_TRUE(waitUntil([&] { return layout->layoutID() == "us"; }));
    EXPECT_EQ(changes, before);
}

TEST_F(X11KeyboardLayoutTest, FollowsTheActiveGroupOfATwoLayoutKeymap) {
    ASSERT_TRUE(x.setKeyboardLayout("us,de", ",nodeadkeys"));
    makeLayout();
    EXPECT_EQ(layout->layoutID(), "us");
    EXPECT_EQ(layout->character(6, false), u'z');

    x.lockGroup(1);
    ASSERT_TRUE(waitUntil([&] { return changes > 0 && layout->layoutID() == "de(nodeadkeys)"; }))
        << layout->layoutID();
    EXPECT_EQ(layout->character(6, false), u'y');
    EXPECT_EQ(layout->character(16, true), u'Z');

    const int before = changes;
    x.lockGroup(0);
    ASSERT_TRUE(waitUntil(
        [&] { return changes > before && layout->layoutID() == "us" && layout->character(6, false) == u'z'; }));
    EXPECT_EQ(layout->character(6, false), u'z');
}

TEST_F(X11KeyboardLayoutTest, KeycodesLentForTextChangeNoAnswerAndReportNothing) {
    makeLayout();
    const auto keymapBefore = x.keymap();
    {
        X11EventPoster poster(std::make_shared<X11Displays>());
        ASSERT_TRUE(poster.available());
        KeyEvent down;
        down.type = EventType::keyDown;
        for (const char* chunk : {"éü中文", "字😀", "ßŁ"}) {
            down.unicodeText = chunk;
            poster.post(down);
        }
        // The poster's requests reach the server on its own connection.
        EXPECT_TRUE(waitUntil([&] { return x.keymap() != keymapBefore; }));
        EXPECT_EQ(layout->layoutID(), "us");
        EXPECT_EQ(layout->character(0, false), u'a');
    }
    ASSERT_EQ(x.keymap(), keymapBefore);
    // The layout handles the server's reports in order: once this change is in, any report the lent
    // keycodes caused would have come before it. The new keymap and its names may come as two.
    ASSERT_TRUE(x.setKeyboardLayout("de"));
    // The layout's name and its keymap arrive in separate notifications: wait for both.
    ASSERT_TRUE(waitUntil(
        [&] { return changes > 0 && layout->layoutID() == "de" && layout->character(6, false) == u'y'; }));
    EXPECT_LE(changes, 2);
}

TEST_F(X11KeyboardLayoutTest, AnInputMethodCountsOnlyWhileItsServerHoldsItsSelection) {
    makeLayout();
    {
        ScopedEnv none("XMODIFIERS", std::nullopt);
        EXPECT_FALSE(layout->isInputMethodActive());
    }
    ScopedEnv modifiers("XMODIFIERS", "@im=tavlintest");
    EXPECT_FALSE(layout->isInputMethodActive());
    x.ownSelection("@server=tavlintest", true);
    EXPECT_TRUE(layout->isInputMethodActive());
    {
        ScopedEnv other("XMODIFIERS", "@im=none");
        EXPECT_FALSE(layout->isInputMethodActive());
    }
    x.ownSelection("@server=tavlintest", false);
    EXPECT_FALSE(layout->isInputMethodActive());
}

TEST(X11KeyboardLayoutWithoutDisplay, IsUnavailableAndKnowsNoCharacter) {
    ScopedEnv noDisplay("DISPLAY", std::nullopt);
    X11KeyboardLayout layout;
    EXPECT_FALSE(layout.available());
    EXPECT_EQ(layout.layoutID(), "");
    EXPECT_EQ(layout.character(0, false), std::nullopt);
    EXPECT_FALSE(layout.isInputMethodActive());
}

}  // namespace
}  // namespace tavlin
