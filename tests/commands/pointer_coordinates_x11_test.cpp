// The pointer words with a value that is no finite number, through the program's input engine to the
// X pointer: the whole action is dropped, so a move of known size that follows lands where it alone
// puts the pointer; text that is no number is the word's default, which the pointer shows too.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/probes/injection_engine.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

class PointerCoordinatesTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        auto displays = std::make_shared<X11Displays>();
        auto poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        context.engine = makeInjectionCommandEngine(engine, nullptr);
    }

    void TearDown() override {
        if (engine) {
            engine->releaseAll();
            engine->waitUntilIdle();
        }
        engine.reset();
        XDisplayTest::TearDown();
    }

    HTTPResponse command(QueryItems query) {
        return commandAnswer(context, commandRequest("GET", std::move(query)));
    }

    std::shared_ptr<InjectionEngine> engine;
    CommandContext context;
};

TEST_F(PointerCoordinatesTest, AWordWithANonFiniteValueIsDroppedAndOneWithNoNumberTakesTheDefault) {
    struct Case {
        const char* name;
        QueryItems query;
        // Where the pointer is after the word and the move of (7, 5) that follows it.
        int x, y;
    };
    // The pointer starts at (400, 300) for each.
    const std::vector<Case> cases = {
        {"gotoxy nan", {{"c", "gotoxy"}, {"x", "nan"}, {"y", "10"}}, 407, 305},
        {"gotoxy inf", {{"c", "gotoxy"}, {"x", "20"}, {"y", "inf"}}, 407, 305},
        {"gotoxy 1e400", {{"c", "gotoxy"}, {"x", "1e400"}, {"y", "10"}}, 407, 305},
        {"jump nan", {{"c", "jump"}, {"x", "20"}, {"y", "nan"}}, 407, 305},
        {"jump -1e400", {{"c", "jump"}, {"x", "-1e400"}, {"y", "10"}}, 407, 305},
        {"move nan", {{"c", "move"}, {"dx", "nan"}, {"dy", "40"}, {"g", "1"}}, 407, 305},
        {"move inf", {{"c", "move"}, {"dx", "40"}, {"dy", "-inf"}, {"g", "1"}}, 407, 305},
        {"drag 1e400", {{"c", "drag"}, {"dx", "1e400"}, {"dy", "40"}}, 407, 305},
        {"drag nan", {{"c", "drag"}, {"dx", "40"}, {"dy", "nan"}}, 407, 305},
        {"scroll nan", {{"c", "scroll"}, {"dx", "nan"}, {"dy", "40"}}, 407, 305},
        {"scroll inf", {{"c", "scroll"}, {"dx", "0"}, {"dy", "inf"}}, 407, 305},
        {"gotoxy abc", {{"c", "gotoxy"}, {"x", "abc"}, {"y", "100"}}, 7, 105},
        {"gotoxy 0x10", {{"c", "gotoxy"}, {"x", "50"}, {"y", "0x10"}}, 57, 5},
        {"jump absent", {{"c", "jump"}, {"y", "100"}}, 7, 105},
        {"move abc", {{"c", "move"}, {"dx", "abc"}, {"dy", "40"}, {"g", "1"}}, 407, 345},
        {"move absent", {{"c", "move"}, {"dx", "30"}, {"g", "1"}}, 437, 305},
        {"drag 0x10", {{"c", "drag"}, {"dx", "0x10"}, {"dy", "10"}}, 407, 321},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        x.warp(400, 300);
        ASSERT_EQ(command({{"c", "jump"}, {"x", "400"}, {"y", "300"}}).statusCode, 200);
        const HTTPResponse answer = command(c.query);
        EXPECT_EQ(answer.statusCode, 200);
        EXPECT_EQ(std::string(answer.body.begin(), answer.body.end()), "{\"ok\":true}");
        ASSERT_EQ(command({{"c", "move"}, {"dx", "7"}, {"dy", "5"}, {"g", "1"}}).statusCode, 200);
        engine->waitUntilIdle();
        const XPointerState at =
            x.waitForPointer([&](const XPointerState& p) { return p.x == c.x && p.y == c.y; });
        EXPECT_EQ(at.x, c.x);
        EXPECT_EQ(at.y, c.y);
    }
}

}  // namespace
}  // namespace tavlin
