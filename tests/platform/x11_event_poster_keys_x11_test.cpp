// Keys, text and media keys through the XTest event poster, as a small X client receives them on the
// Xvfb display of scripts/test-env.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tavlin {
namespace {

constexpr unsigned shiftMask = 1u << 0;
constexpr unsigned controlMask = 1u << 2;
constexpr unsigned altMask = 1u << 3;

KeyEvent keyEvent(EventType type, uint16_t code, uint64_t flags = 0) {
    KeyEvent event;
    event.type = type;
    event.keyCode = code;
    event.flags = flags;
    return event;
}

class X11EventPosterKeysTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        ASSERT_TRUE(x.setKeyboardLayout("us"));
        keymapBefore = x.keymap();
        ASSERT_FALSE(keymapBefore.empty());
        poster = std::make_unique<X11EventPoster>(std::make_shared<X11Displays>());
        ASSERT_TRUE(poster->available());
        client = std::make_unique<XEventClient>();
        ASSERT_FALSE(client->error()) << *client->error();
    }
    void TearDown() override {
        client.reset();
        poster.reset();
        XDisplayTest::TearDown();
    }

    // Posts text as the engine's typing does: a key down carrying each chunk, then a key up with none.
    void typeChunks(const std::vector<std::string>& chunks) {
        for (const auto& chunk : chunks) typeChunk(chunk);
    }
    void typeChunk(const std::string& chunk) {
        KeyEvent down = keyEvent(EventType::keyDown, 0);
        down.unicodeText = chunk;
        poster->post(down);
        KeyEvent up = keyEvent(EventType::keyUp, 0);
        up.unicodeText = "";
        poster->post(up);
    }

    // Types chunk after chunk, each once the client has the one before: the client reads the keymap
    // when it handles a key, and a keycode lent again before that would show its next symbol. (A slow
    // client and a burst of more distinct characters than spare keycodes do not mix; this keeps the
    // test about the poster, not about the client's speed.)
    std::string typeChunksInStep(const std::vector<std::string>& chunks) {
        std::string expected = client->typedText();
        for (const auto& chunk : chunks) {
            expected += chunk;
            typeChunk(chunk);
            if (client->waitForText(expected.size()) != expected) break;
        }
        return client->typedText();
    }

    std::vector<XInputRecord> presses() const {
        std::vector<XInputRecord> result;
        for (const auto& e : client->events())
            if (e.kind == XInputRecord::Kind::keyPress) result.push_back(e);
        return result;
    }

    std::vector<unsigned long> keymapBefore;
    std::unique_ptr<X11EventPoster> poster;
    std::unique_ptr<XEventClient> client;
};

TEST_F(X11EventPosterKeysTest, CommandShiftZArrivesAsZWithControlAndShiftHeld) {
    const uint64_t cmd = EventFlags::command;
    const uint64_t cmdShift = EventFlags::command | EventFlags::shift;
    poster->post(keyEvent(EventType::flagsChanged, 55, cmd));
    poster->post(keyEvent(EventType::flagsChanged, 56, cmdShift));
    poster->post(keyEvent(EventType::keyDown, 6, cmdShift));
    poster->post(keyEvent(EventType::keyUp, 6, cmdShift));
    poster->post(keyEvent(EventType::flagsChanged, 56, cmd));
    poster->post(keyEvent(EventType::flagsChanged, 55, 0));
    // Control and Shift down, z down and up, Shift and Control up.
    client->waitForEvents(6);
    std::vector<XInputRecord> zPresses;
    for (const auto& e : presses())
        if (e.keysym == XK_z) zPresses.push_back(e);
    ASSERT_EQ(zPresses.size(), 1u) << testing::PrintToString(client->lines());
    EXPECT_EQ(zPresses[0].state & (controlMask | shiftMask | altMask), controlMask | shiftMask);
    EXPECT_EQ(x.pointer().mask & (controlMask | shiftMask | altMask), 0u);
}

TEST_F(X11EventPosterKeysTest, TextArrivesExactlyAndTheKeymapIsWholeAfterTheIdleTime) {
    // Chunks of at most four UTF-16 units, as typing cuts them: Latin, an accented letter, upper case
    // typed without Shift, CJK, and emoji outside the basic plane, one inside a chunk and one at its end.
    const std::vector<std::string> chunks = {"Hey,", " Zoë", " 中文字", "a😀b", "!😀", "\t~"};
    std::string text;
    for (const auto& chunk : chunks) text += chunk;
    EXPECT_EQ(typeChunksInStep(chunks), text);
    for (const auto& e : presses()) EXPECT_EQ(e.state & (controlMask | shiftMask | altMask), 0u) << e.text;
    // The lent keycodes go back once no text has come for a while.
    EXPECT_TRUE(waitUntil([&] { return x.keymap() == keymapBefore; }));
    EXPECT_EQ(x.keymap(), keymapBefore);

    // And text after that is typed again.
    client->clear();
    client->clear();
    EXPECT_EQ(typeChunksInStep({"ok ", "漢"}), "ok 漢");
}

TEST_F(X11EventPosterKeysTest, MoreDistinctCharactersThanSpareKeycodesTakeTurnsOnThem) {
    // 64 different CJK characters, far more than an evdev keymap leaves spare keycodes.
    const std::string text =
        "的一是不了人我在有他这为之大来以个中上们到说国和地也子时道出而要于就下得可你年生自会那后能对着事其里"
        "所去行过家十用发天如然作方成";
    std::vector<std::string> chunks;
    for (size_t at = 0; at < text.size(); at += 4 * 3) chunks.push_back(text.substr(at, 4 * 3));
    EXPECT_EQ(typeChunksInStep(chunks), text);
    EXPECT_TRUE(waitUntil([&] { return x.keymap() == keymapBefore; }));
}

TEST_F(X11EventPosterKeysTest, ShiftHeldByAModifierEventDoesNotChangeTheText) {
    poster->post(keyEvent(EventType::flagsChanged, 56, EventFlags::shift));
    const std::string typed = typeChunksInStep({"abc1"});
    poster->post(keyEvent(EventType::flagsChanged, 56, 0));
    EXPECT_EQ(typed, "abc1");
}

TEST_F(X11EventPosterKeysTest, ThePosterGivesLentKeysBackWhenItGoes) {
    EXPECT_EQ(typeChunksInStep({"é中"}), "é中");
    EXPECT_NE(x.keymap(), keymapBefore);
    poster.reset();
    EXPECT_EQ(x.keymap(), keymapBefore);
}

TEST_F(X11EventPosterKeysTest, InvalidBytesAndUntypableCharactersAreSkipped) {
    typeChunks({std::string("a\xff\xc3", 3), std::string("\x01") + "b"});
    EXPECT_EQ(client->waitForText(2), "ab");
}

TEST_F(X11EventPosterKeysTest, MediaKeysArriveAsTheirXF86Keysyms) {
    struct Case {
        int keyType;
        unsigned long keysym;
    };
    const Case cases[] = {
        {16, XF86XK_AudioPlay}, {17, XF86XK_AudioNext},       {18, XF86XK_AudioPrev},
        {7, XF86XK_AudioMute},  {0, XF86XK_AudioRaiseVolume}, {1, XF86XK_AudioLowerVolume},
    };
    for (const Case& c : cases) {
        for (int state : {0xA, 0xB}) {
            SystemDefinedEvent event;
            event.subtype = 8;
            event.modifierFlags = static_cast<uint64_t>(state) << 8;
            event.data1 = (int64_t(c.keyType) << 16) | (state << 8);
            event.data2 = -1;
            poster->post(event);
        }
    }
    const auto events = client->waitForEvents(2 * std::size(cases));
    ASSERT_EQ(events.size(), 2 * std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(events[2 * i].kind, XInputRecord::Kind::keyPress);
        EXPECT_EQ(events[2 * i].keysym, cases[i].keysym) << "key type " << cases[i].keyType;
        EXPECT_EQ(events[2 * i + 1].kind, XInputRecord::Kind::keyRelease);
        EXPECT_EQ(events[2 * i + 1].detail, events[2 * i].detail);
    }
}

}  // namespace
}  // namespace tavlin
