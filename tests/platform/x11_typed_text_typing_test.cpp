// Text typed through the XTest event poster into a client that reads its key presses slowly and
// refreshes its keymap whenever told it changed, as toolkits do: every character arrives as sent,
// also when a text holds more distinct characters than the keymap has spare keycodes, under a US and
// a German layout, with Shift held by the phone, and from a phone's packets through the engine.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/transport/device_store/device_store.h"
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
constexpr unsigned controlMask = 1u << 2;
constexpr unsigned shiftKeyCode = 50;
constexpr unsigned wKeyCode = 25;

// `count` different CJK characters from `first` on: none of them is on a key of any layout here.
std::string lackingText(size_t count, uint32_t first = 0x4E00) {
    std::string text;
    for (uint32_t i = 0; i < count; ++i) appendUTF8(text, first + i);
    return text;
}

KeyEvent modifierChange(uint16_t keyCode, uint64_t flags) {
    KeyEvent event;
    event.type = EventType::flagsChanged;
    event.keyCode = keyCode;
    event.flags = flags;
    return event;
}

constexpr uint16_t controlVirtualKey = 59;
constexpr uint16_t wVirtualKey = 13;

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

    // As the engine brackets a text it types as chunks.
    void typeBracketed(const std::string& text) {
        poster->beginText(text);
        type(text);
        poster->endText();
    }

    // Posts the event from a thread of its own, as the engine's other lanes and the main thread do.
    template <class Event>
    void postFromAnotherThread(const Event& event) {
        std::thread([&] { poster->post(event); }).join();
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

TEST_P(X11TypedTextUSTest, HeldShiftAndCapsLockChangeOnceForALongText) {
    x.setCapsLocked(true);
    holdShift(true);
    ASSERT_TRUE(waitUntil([&] { return reader->capsLockChanges() == 1 && !reader->keys().empty(); },
                          std::chrono::seconds(10)));
    reader->clear();
    const std::string line = "the quick brown fox jumps over the lazy dog 0123456789 ";
    std::string text;
    while (text.size() < 1000) text += line;
    text.resize(1000);
    typeBracketed(text);
    EXPECT_EQ(reader->waitForText(text.size()), text);
    // Let go once when the text begins, pressed again once after it.
    const auto shiftChanges = [&](bool press) {
        int count = 0;
        for (const auto& key : reader->keys()) count += key.keyCode == shiftKeyCode && key.press == press;
        return count;
    };
    EXPECT_TRUE(waitUntil([&] { return shiftChanges(true) == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(shiftChanges(false), 1);
    EXPECT_TRUE(waitUntil([&] { return reader->capsLockChanges() == 2; }, std::chrono::seconds(10)));
    EXPECT_EQ(reader->capsLockChanges(), 2);
    EXPECT_NE(x.pointer().mask & shiftMask, 0u);
    EXPECT_TRUE(x.capsLocked());
    holdShift(false);
}

TEST_P(X11TypedTextUSTest, AModifierOfAnotherThreadNeitherLandsInTheTextNorIsLost) {
    // Held before the text begins, and pressed, used and let go again while it waits for keycodes.
    postFromAnotherThread(modifierChange(controlVirtualKey, EventFlags::control));
    ASSERT_NE(x.waitForPointer([](const XPointerState& p) { return (p.mask & controlMask) != 0; }).mask &
                  controlMask,
              0u);
    std::string text;
    const std::string ascii = "abc";
    for (uint32_t i = 0; i < 48; ++i) {
        appendUTF8(text, 0x4E00 + i);
        text += ascii[i % ascii.size()];
    }
    std::atomic<bool> done{false};
    // Its own connection: the test's is not to be shared between threads.
    std::thread other([&] {
        XTestDisplay server;
        const auto controlIs = [&](bool down) {
            server.waitForPointer(
                [&](const XPointerState& p) { return ((p.mask & controlMask) != 0) == down; });
        };
        KeyEvent w;
        w.keyCode = wVirtualKey;
        w.flags = EventFlags::control;
        while (!done) {
            w.type = EventType::keyDown;
            poster->post(w);
            w.type = EventType::keyUp;
            poster->post(w);
            poster->post(modifierChange(controlVirtualKey, 0));
            controlIs(false);
            poster->post(modifierChange(controlVirtualKey, EventFlags::control));
            controlIs(true);
        }
    });
    typeBracketed(text);
    done = true;
    other.join();
    // The text's characters came without Control; only the other thread's own key came with it.
    const auto typedWithout = [&] {
        std::string typed;
        for (const auto& key : reader->keys())
            if (key.press && !key.text.empty() && (key.state & controlMask) == 0) typed += key.text;
        return typed;
    };
    EXPECT_TRUE(waitUntil([&] { return typedWithout().size() >= text.size(); }, std::chrono::seconds(60)));
    EXPECT_EQ(typedWithout(), text);
    for (const auto& key : reader->keys()) {
        if (key.press && (key.state & controlMask) != 0) {
            EXPECT_EQ(key.keyCode, wKeyCode);
        }
    }
    // The other thread's last word was Control down: it is still held.
    EXPECT_NE(x.waitForPointer([](const XPointerState& p) { return (p.mask & controlMask) != 0; }).mask &
                  controlMask,
              0u);
    postFromAnotherThread(modifierChange(controlVirtualKey, 0));
}

TEST_P(X11TypedTextUSTest, AKeymapReloadWhileKeysAreLentLeavesEveryRealKeyAsTheLayoutHasIt) {
    ASSERT_TRUE(x.setKeyboardLayout("jp"));
    const std::vector<unsigned long> japanese = x.keymap();
    ASSERT_TRUE(x.setKeyboardLayout("us"));
    const std::string first = lackingText(40);
    typeBracketed(first);
    EXPECT_EQ(reader->waitForText(first.size()), first);
    ASSERT_NE(x.keymap(), keymapBefore) << "keycodes are lent when the layout changes";
    ASSERT_TRUE(x.setKeyboardLayout("jp"));
    reader->clear();
    // The last characters of the first text are still lent at the reload, which emptied their keycodes.
    const std::string second = lackingText(12, 0x4E00 + 28) + lackingText(30, 0x5000) + "a_\\|";
    typeBracketed(second);
    EXPECT_EQ(reader->waitForText(second.size()), second);
    // Once idle, the keymap is the Japanese one, every key of it, none emptied or left lent.
    EXPECT_TRUE(waitUntil([&] { return x.keymap() == japanese; }, std::chrono::seconds(20)));
}

TEST_P(X11TypedTextUSTest, ASentenceTheKeymapLacksTypesWithoutWaitingThreeTimesInARow) {
    const std::string sentence = "我们明天下午三点在会议室讨论新产品的设计方案，请大家准时。";
    reader->clear();
    for (int round = 0; round < 3; ++round) typeBracketed(sentence);
    EXPECT_EQ(reader->waitForText(3 * sentence.size()), sentence + sentence + sentence);
    // Its 29 characters were lent once, two to a keycode: no keycode typed two characters at one
    // level, so none took other symbols and none waited for a slow reader to be done with it.
    std::map<std::pair<unsigned, bool>, std::set<std::string>> typedOn;
    for (const auto& key : reader->keys())
        if (key.press && !key.text.empty())
            typedOn[{key.keyCode, (key.state & shiftMask) != 0}].insert(key.text);
    for (const auto& [place, characters] : typedOn) EXPECT_EQ(characters.size(), 1u) << place.first;
}

INSTANTIATE_TEST_SUITE_P(US, X11TypedTextUSTest, testing::Values(TypingCase{"us", false}), caseName);

// A phone linked to a server over an engine that types through the X11 poster, and a slow reader.
class X11TypedPacketsTest : public XDisplayTest {
  protected:
    void startTyping() {
        auto displays = std::make_shared<X11Displays>();
        InjectionEngine::Dependencies deps;
        deps.poster = std::make_shared<X11EventPoster>(displays);
        deps.displays = displays;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        link = std::make_unique<PhoneLink>();
        ASSERT_TRUE(link->start(engine, "phone-typing"));
        reader = std::make_unique<XTextReader>();
        ASSERT_FALSE(reader->error()) << *reader->error();
    }
    void stopTyping() {
        reader.reset();
        link.reset();
        engine.reset();
    }
    void TearDown() override {
        stopTyping();
        XDisplayTest::TearDown();
    }

    std::shared_ptr<InjectionEngine> engine;
    std::unique_ptr<PhoneLink> link;
    std::unique_ptr<XTextReader> reader;
};

TEST_F(X11TypedPacketsTest, TypeDeltaPacketsOfAPhoneArriveExactly) {
    ASSERT_NO_FATAL_FAILURE(startTyping());
    // Together more distinct characters than the keymap has spare keycodes.
    const std::string first = "Grüße — 中文输入 ok ";
    const std::string second = "naïve café ½ 日本語 <a\\b@c.de>";
    ASSERT_TRUE(link->phone->sendPacket(CVPacket::typeDelta{0, first, false}));
    ASSERT_TRUE(link->phone->sendPacket(CVPacket::typeDelta{0, second, false}));
    EXPECT_EQ(reader->waitForText((first + second).size()), first + second);
}

TEST_F(X11TypedPacketsTest, ReleaseAllAndTheSendersRemovalStopALongTextAndALaterTextTypesExactly) {
    for (const bool removal : {false, true}) {
        SCOPED_TRACE(removal ? "the phone removed" : "release-all");
        ASSERT_NO_FATAL_FAILURE(startTyping());
        // A thousand characters the keymap has, then more it lacks than spare keycodes hold: once the
        // keycodes are used, the next one may take another character only after a slow reader would
        // have read the thousand presses, many seconds on. The stop comes during that wait.
        std::string text(1000, 'x');
        text += lackingText(100);
        ASSERT_TRUE(link->phone->sendPacket(CVPacket::typeDelta{0, text, false}));
        ASSERT_GE(reader->waitForText(1000 + 16 * 3).size(), 1000u + 16 * 3);
        if (removal)
            link->fakes.deviceStore->removeDevice(link->phone->deviceID());
        else
            engine->releaseAll();
        // What was typed before the stop, then the later text, and nothing of the stopped one after it.
        const std::string later = "later, ok!";
        engine->typeDelta(0, later, false);
        ASSERT_TRUE(waitUntil(
            [&] {
                const std::string typed = reader->text();
                return typed.size() >= later.size() &&
                       typed.compare(typed.size() - later.size(), later.size(), later) == 0;
            },
            std::chrono::seconds(5)))
            << "the later text did not follow the stop at once";
        const std::string typed = reader->text();
        const std::string before = typed.substr(0, typed.size() - later.size());
        EXPECT_LT(before.size(), text.size());
        EXPECT_EQ(text.substr(0, before.size()), before);
        stopTyping();
    }
}

}  // namespace
}  // namespace tavlin
