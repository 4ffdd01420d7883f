// The XTest event poster against the Xvfb display of scripts/test-env.sh, watched by a small X client.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/support/scoped_env.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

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

}  // namespace
}  // namespace tavlin
