// Text typed through the XTest event poster into a client that reads its key presses slowly and
// refreshes its keymap whenever told it changed, as toolkits do: every character arrives as sent,
// also when a text holds more distinct characters than the keymap has spare keycodes, under a US and
// a German layout, with Shift held by the phone, and from a phone's packets through the engine.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/probes/injection_engine.h"
#include "kit/unicode_text.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/phone_link.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_text_reader.h"

namespace tavlin {
namespace {

constexpr unsigned shiftMask = 1u << 0;
constexpr unsigned lockMask = 1u << 1;

struct TypingCase {
    const char* layout;
    bool shiftHeld;
};

std::string caseName(const testing::TestParamInfo<TypingCase>& info) {
    return std::string(info.param.layout) + (info.param.shiftHeld ? "_ShiftHeld" : "");
}

// Texts with more distinct characters than an evdev keymap under Xvfb leaves spare keycodes.
const std::vector<std::string>& texts() {
    static const std::vector<std::string> value = {
        "The quick brown fox jumps over the lazy dog 0123456789 !\"#$%&'()*+,-./:;<=>?@[\\]^_`{|}~",
        "Grüße café naïve ÀÉÎÕÜ àéîõü Çç Ññ Øø Åå ÿŸ Œœ ß ẞ ´ ` ^ °",
        "中文输入 ok — “quoted” ‘single’ … 日本語テキスト 한국어 €£¥ §¶†‡• ½ ×÷",
        "😀😃😄😁😆😅🤣😂🙂🙃😉😊😇🥰😍 ok 👍🏽",
        "<jane.doe+test@example.com> [a\\b] {c|d} (e) C:\\Users\\Jane ~/x_y",
    };
    return value;
}

class X11TypedTextTest : public XDisplayTest, public testing::WithParamInterface<TypingCase> {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        ASSERT_TRUE(x.setKeyboardLayout(GetParam().layout));
        keymapBefore = x.keymap();
        poster = std::make_unique<X11EventPoster>(std::make_shared<X11Displays>());
        ASSERT_TRUE(poster->available());
        reader = std::make_unique<XTextReader>();
        ASSERT_FALSE(reader->error()) << *reader->error();
    }
    void TearDown() override {
        reader.reset();
        poster.reset();
        x.setKeyboardLayout("us");
        XDisplayTest::TearDown();
    }

    void holdShift(bool down) {
        KeyEvent event;
        event.type = EventType::flagsChanged;
        event.keyCode = 56;
        event.flags = down ? EventFlags::shift : 0;
        poster->post(event);
    }

    // As the engine cuts text: key downs carrying at most four UTF-16 units each, with a key up after
    // each, posted back to back (faster than the engine's pauses, so the poster alone keeps the pace).
    void type(const std::string& text) {
        const std::u16string units = utf16Units(text);
        for (size_t start = 0; start < units.size();) {
            size_t end = std::min(start + 4, units.size());
            if (end < units.size() && units[end - 1] >= 0xD800 && units[end - 1] <= 0xDBFF) --end;
            KeyEvent down;
            down.type = EventType::keyDown;
            down.unicodeText = utf8FromUTF16(std::u16string_view(units).substr(start, end - start));
            poster->post(down);
            KeyEvent up;
            up.type = EventType::keyUp;
            poster->post(up);
            start = end;
        }
    }

    std::vector<unsigned long> keymapBefore;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<XTextReader> reader;
};

TEST_P(X11TypedTextTest, EveryTextArrivesExactlyThreeTimesInARow) {
    if (GetParam().shiftHeld) holdShift(true);
    for (const std::string& text : texts()) {
        reader->clear();
        for (int round = 0; round < 3; ++round) type(text);
        const std::string expected = text + text + text;
        EXPECT_EQ(reader->waitForText(expected.size()), expected);
        if (GetParam().shiftHeld) {
            EXPECT_NE(x.pointer().mask & shiftMask, 0u) << "Shift is still held";
        }
    }
    if (GetParam().shiftHeld) holdShift(false);
    // The keymap is whole again once typing has stopped.
    EXPECT_TRUE(waitUntil([&] { return x.keymap() == keymapBefore; }, std::chrono::seconds(10)));
}

INSTANTIATE_TEST_SUITE_P(Layouts, X11TypedTextTest,
                         testing::Values(TypingCase{"us", false}, TypingCase{"de", false},
                                         TypingCase{"us", true}, TypingCase{"de", true}),
                         caseName);

class X11TypedTextUSTest : public X11TypedTextTest {};

TEST_P(X11TypedTextUSTest, ALayoutSwitchedBetweenTextsIsHonoured) {
    type("yz@");
    EXPECT_EQ(reader->waitForText(3), "yz@");
    ASSERT_TRUE(x.setKeyboardLayout("de"));
    reader->clear();
    type("yz@");
    EXPECT_EQ(reader->waitForText(3), "yz@");
}

TEST_P(X11TypedTextUSTest, CapsLockChangesNothingAndStaysLocked) {
    x.setCapsLocked(true);
    type("abc XYZ é");
    EXPECT_EQ(reader->waitForText(std::string("abc XYZ é").size()), "abc XYZ é");
    EXPECT_NE(x.pointer().mask & lockMask, 0u);
}

INSTANTIATE_TEST_SUITE_P(US, X11TypedTextUSTest, testing::Values(TypingCase{"us", false}), caseName);

class X11TypedPacketsTest : public XDisplayTest {};

TEST_F(X11TypedPacketsTest, TypeDeltaPacketsOfAPhoneArriveExactly) {
    auto displays = std::make_shared<X11Displays>();
    InjectionEngine::Dependencies deps;
    deps.poster = std::make_shared<X11EventPoster>(displays);
    deps.displays = displays;
    auto engine = std::make_shared<InjectionEngine>(false, std::move(deps));
    PhoneLink link;
    ASSERT_TRUE(link.start(engine, "phone-typing"));
    XTextReader reader;
    ASSERT_FALSE(reader.error()) << *reader.error();
    // Together more distinct characters than the keymap has spare keycodes.
    const std::string first = "Grüße — 中文输入 ok ";
    const std::string second = "naïve café ½ 日本語 <a\\b@c.de>";
    ASSERT_TRUE(link.phone->sendPacket(CVPacket::typeDelta{0, first, false}));
    ASSERT_TRUE(link.phone->sendPacket(CVPacket::typeDelta{0, second, false}));
    EXPECT_EQ(reader.waitForText((first + second).size()), first + second);
    link.stop();
}

}  // namespace
}  // namespace tavlin
