// The XTest event poster against the Xvfb display of scripts/test-env.sh, watched by a small X client:
// pointer, buttons, scrolling, keys, text and media keys.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace tavlin {
namespace {

using ::testing::ElementsAre;

constexpr unsigned shiftMask = 1u << 0;
constexpr unsigned controlMask = 1u << 2;
constexpr unsigned altMask = 1u << 3;
constexpr unsigned keyA = 38;  // X key code of the key at the A place (virtual key 0)

MouseEvent mouse(EventType type, Point at, int button = 0, uint64_t flags = 0) {
    MouseEvent event;
    event.type = type;
    event.position = at;
    event.button = button;
    event.flags = flags;
    return event;
}

KeyEvent keyEvent(EventType type, uint16_t code, uint64_t flags = 0) {
    KeyEvent event;
    event.type = type;
    event.keyCode = code;
    event.flags = flags;
    return event;
}

class X11EventPosterTest : public XDisplayTest {
  protected:
    void TearDown() override {
        poster.reset();
        XDisplayTest::TearDown();
    }

    void makePoster() {
        displays = std::make_shared<X11Displays>();
        poster = std::make_unique<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
    }

    // Everything the poster sent before has been handled once the pointer reaches a marker spot.
    void settle(Point marker = {1, 1}) {
        poster->post(mouse(EventType::mouseMoved, marker));
        const Point root = displays->toRoot(marker);
        const auto state =
            x.waitForPointer([&](const XPointerState& p) { return p.x == root.x && p.y == root.y; });
        ASSERT_EQ(state.x, root.x);
    }

    std::shared_ptr<X11Displays> displays;
    std::unique_ptr<X11EventPoster> poster;
};

TEST_F(X11EventPosterTest, WarpsAndMotionMoveThePointerAndReadBack) {
    makePoster();
    poster->warp({100, 200});
    auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 100 && s.y == 200; });
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 200);
    EXPECT_EQ(poster->pointerLocation(), (Point{100, 200}));

    poster->post(mouse(EventType::mouseMoved, {300.4, 399.6}));
    p = x.waitForPointer([](const XPointerState& s) { return s.x == 300 && s.y == 400; });
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 400);

    x.warp(640, 480);
    EXPECT_EQ(poster->pointerLocation(), (Point{640, 480}));
}

TEST_F(X11EventPosterTest, GlobalPointsLandRelativeToThePrimaryMonitorOnTheRight) {
    setTwoMonitorsPrimaryOnTheRight();
    makePoster();
    poster->warp({10, 10});
    auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 650 && s.y == 10; });
    EXPECT_EQ(p.x, 650);
    EXPECT_EQ(p.y, 10);
    EXPECT_EQ(poster->pointerLocation(), (Point{10, 10}));

    // The left monitor lies at negative global x.
    poster->post(mouse(EventType::mouseMoved, {-600, 30}));
    p = x.waitForPointer([](const XPointerState& s) { return s.x == 40 && s.y == 30; });
    EXPECT_EQ(p.x, 40);
    EXPECT_EQ(poster->pointerLocation(), (Point{-600, 30}));
}

TEST_F(X11EventPosterTest, ClicksDoubleClicksAndDragsReachTheClient) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();

    poster->post(mouse(EventType::leftMouseDown, {50, 60}));
    poster->post(mouse(EventType::leftMouseUp, {50, 60}));
    client.waitForEvents(2);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 50,60", "RELEASE 1 at 50,60"));

    client.clear();
    for (int i = 0; i < 2; ++i) {
        poster->post(mouse(EventType::leftMouseDown, {70, 80}));
        poster->post(mouse(EventType::leftMouseUp, {70, 80}));
    }
    client.waitForEvents(4);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 70,80", "RELEASE 1 at 70,80", "PRESS 1 at 70,80",
                                            "RELEASE 1 at 70,80"));

    client.clear();
    poster->post(mouse(EventType::leftMouseDown, {100, 100}));
    poster->post(mouse(EventType::leftMouseDragged, {150, 120}));
    poster->post(mouse(EventType::leftMouseDragged, {200, 140}));
    auto p = x.waitForPointer([](const XPointerState& s) { return s.x == 200 && s.y == 140; });
    EXPECT_TRUE(p.held(1)) << "mask " << p.mask;
    poster->post(mouse(EventType::leftMouseUp, {200, 140}));
    p = x.waitForPointer([](const XPointerState& s) { return !s.anyButtonHeld(); });
    EXPECT_FALSE(p.anyButtonHeld()) << "mask " << p.mask;
    client.waitForEvents(2);
    EXPECT_THAT(client.lines(), ElementsAre("PRESS 1 at 100,100", "RELEASE 1 at 200,140"));
}

TEST_F(X11EventPosterTest, EachButtonTypeMapsToItsXButton) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    struct Case {
        EventType down, up;
        int button;
        unsigned xButton;
    };
    const Case cases[] = {
        {EventType::leftMouseDown, EventType::leftMouseUp, 0, 1},
        {EventType::rightMouseDown, EventType::rightMouseUp, 1, 3},
        {EventType::otherMouseDown, EventType::otherMouseUp, 2, 2},
        {EventType::otherMouseDown, EventType::otherMouseUp, 3, 8},
        {EventType::otherMouseDown, EventType::otherMouseUp, 4, 9},
    };
    for (const Case& c : cases) {
        client.clear();
        poster->post(mouse(c.down, {20, 20}, c.button));
        poster->post(mouse(c.up, {20, 20}, c.button));
        const auto events = client.waitForEvents(2);
        ASSERT_EQ(events.size(), 2u) << "button " << c.button;
        EXPECT_EQ(events[0].kind, XInputRecord::Kind::buttonPress);
        EXPECT_EQ(events[0].detail, c.xButton) << "button " << c.button;
        EXPECT_EQ(events[1].kind, XInputRecord::Kind::buttonRelease);
        EXPECT_EQ(events[1].detail, c.xButton) << "button " << c.button;
    }
}

TEST_F(X11EventPosterTest, ModifierFlagsArePressedAroundTheirEvent) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    struct Case {
        uint64_t flags;
        unsigned mask;
        size_t modifierKeys;
    };
    const Case cases[] = {
        {EventFlags::command, controlMask, 1},
        {EventFlags::control, controlMask, 1},
        {EventFlags::option, altMask, 1},
        {EventFlags::shift, shiftMask, 1},
        {EventFlags::command | EventFlags::shift, controlMask | shiftMask, 2},
    };
    for (const Case& c : cases) {
        client.clear();
        poster->post(keyEvent(EventType::keyDown, 0x00, c.flags));
        poster->post(keyEvent(EventType::keyUp, 0x00, c.flags));
        // Each modifier goes down and up once around each of the two key events.
        std::vector<XInputRecord> keyAEvents;
        for (const auto& e : client.waitForEvents(2 + 4 * c.modifierKeys))
            if (e.detail == keyA) keyAEvents.push_back(e);
        ASSERT_EQ(keyAEvents.size(), 2u) << "flags " << c.flags;
        EXPECT_EQ(keyAEvents[0].kind, XInputRecord::Kind::keyPress);
        EXPECT_EQ(keyAEvents[0].state & (controlMask | altMask | shiftMask), c.mask) << "flags " << c.flags;
        // Nothing stays held after the event.
        EXPECT_EQ(x.pointer().mask & (controlMask | altMask | shiftMask), 0u) << "flags " << c.flags;
    }
}

TEST_F(X11EventPosterTest, ModifierChangesHoldAndReleaseButLeaveCapsLockAlone) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();

    // Shift held by a modifier change stays down for a plain key.
    poster->post(keyEvent(EventType::flagsChanged, 0x38, EventFlags::shift));
    poster->post(keyEvent(EventType::keyDown, 0x00));
    poster->post(keyEvent(EventType::keyUp, 0x00));
    client.waitForEvents(3);
    EXPECT_TRUE(x.pointer().mask & shiftMask);

    for (bool locked : {true, false}) {
        x.setCapsLocked(locked);
        // The release of every modifier: command, shift, caps lock, option, control.
        for (uint16_t code : {55, 56, 57, 58, 59}) poster->post(keyEvent(EventType::flagsChanged, code, 0));
        settle(locked ? Point{2, 2} : Point{3, 3});
        EXPECT_EQ(x.capsLocked(), locked);
        EXPECT_EQ(x.pointer().mask & (controlMask | altMask | shiftMask), 0u);
    }
    const auto events = client.events();
    const auto press = std::find_if(events.begin(), events.end(), [](const XInputRecord& e) {
        return e.kind == XInputRecord::Kind::keyPress && e.detail == keyA;
    });
    ASSERT_NE(press, events.end());
    EXPECT_EQ(press->state & shiftMask, shiftMask);
}

TEST_F(X11EventPosterTest, ScrollsBecomeWheelStepsAndPixelsCarryTheirRemainder) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    poster->post(mouse(EventType::mouseMoved, {30, 30}));

    ScrollEvent lines;
    lines.units = ScrollUnit::line;
    lines.wheel1 = 2;   // up
    lines.wheel2 = -1;  // right
    poster->post(lines);
    ScrollEvent pixels;
    pixels.units = ScrollUnit::pixel;
    pixels.wheel1 = -int32_t(X11EventPoster::pixelsPerWheelStep * 1.5);  // one step down, half kept
    poster->post(pixels);
    poster->post(pixels);  // the kept half and this one's half: two more steps
    std::vector<unsigned> presses;
    for (const auto& e : client.waitForEvents(12))
        if (e.kind == XInputRecord::Kind::buttonPress) presses.push_back(e.detail);
    EXPECT_THAT(presses, ElementsAre(4u, 4u, 7u, 5u, 5u, 5u));
}

TEST_F(X11EventPosterTest, AnEndedGestureOrMomentumDropsTheRemainder) {
    makePoster();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    poster->post(mouse(EventType::mouseMoved, {30, 30}));

    const int32_t mostOfAStep = int32_t(X11EventPoster::pixelsPerWheelStep * 0.75);
    auto pixels = [](int32_t dy, std::optional<uint32_t> phase, std::optional<uint32_t> momentum) {
        ScrollEvent e;
        e.units = ScrollUnit::pixel;
        e.wheel1 = dy;
        e.scrollPhase = phase;
        e.momentumPhase = momentum;
        return e;
    };
    // Each pair would make a whole step if the first half were kept past the end.
    poster->post(pixels(mostOfAStep, 1, std::nullopt));
    poster->post(pixels(0, 4, std::nullopt));
    poster->post(pixels(mostOfAStep, std::nullopt, 1));
    poster->post(pixels(0, std::nullopt, 3));
    poster->post(pixels(mostOfAStep, 1, std::nullopt));
    poster->post(pixels(0, 8, std::nullopt));
    poster->post(pixels(mostOfAStep, 1, std::nullopt));
    ScrollEvent marker;
    marker.units = ScrollUnit::line;
    marker.wheel2 = 1;
    poster->post(marker);
    std::vector<unsigned> presses;
    for (const auto& e : client.waitForEvents(2))
        if (e.kind == XInputRecord::Kind::buttonPress) presses.push_back(e.detail);
    EXPECT_THAT(presses, ElementsAre(6u));
}

TEST(X11EventPosterWithoutDisplay, IsUnavailableAndPostsNothing) {
    std::optional<ScopedEnv> noDisplay(std::in_place, "DISPLAY", std::nullopt);
    auto displays = std::make_shared<X11Displays>();
    X11EventPoster poster(displays);
    noDisplay.reset();
    EXPECT_FALSE(displays->available());
    EXPECT_TRUE(displays->activeDisplays().empty());
    EXPECT_FALSE(poster.available());
    poster.post(mouse(EventType::leftMouseDown, {1, 1}));
    poster.warp({5, 5});
    EXPECT_EQ(poster.pointerLocation(), std::nullopt);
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
    // Chunks of at most four UTF-16 units, as typing cuts them: Latin, an accented letter, upper case,
    // CJK, and emoji outside the basic plane, one inside a chunk and one at its end.
    const std::vector<std::string> chunks = {"Hey,", " Zoë", " 中文字", "a😀b", "!😀", "\t~"};
    std::string text;
    for (const auto& chunk : chunks) text += chunk;
    EXPECT_EQ(typeChunksInStep(chunks), text);
    // Shift only where a character's level needs it.
    for (const auto& e : presses()) EXPECT_EQ(e.state & (controlMask | altMask), 0u) << e.text;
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
