// The shortcuts of the platform the phone speaks reach a real X client as the keys Linux programs
// expect: through the command words, and from a phone over the network, with the front application
// (a terminal or not) read from the display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/probes/injection_engine.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/phone_link.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

#include <X11/keysym.h>

namespace tavlin {
namespace {

using ::testing::ElementsAre;

// "down Alt_L", "up Left": the keys the client saw, by the symbols the server's keymap gives them.
std::vector<std::string> keyLines(const std::vector<XInputRecord>& records) {
    const auto name = [](unsigned long keysym) -> std::string {
        switch (keysym) {
            case XK_Alt_L:
                return "Alt_L";
            case XK_Control_L:
                return "Control_L";
            case XK_Left:
                return "Left";
            case XK_Home:
                return "Home";
            case XK_BackSpace:
                return "BackSpace";
            case XK_a:
                return "a";
            default:
                return "keysym " + std::to_string(keysym);
        }
    };
    std::vector<std::string> lines;
    for (const XInputRecord& r : records) {
        if (r.kind == XInputRecord::Kind::keyPress) lines.push_back("down " + name(r.keysym));
        if (r.kind == XInputRecord::Kind::keyRelease) lines.push_back("up " + name(r.keysym));
    }
    return lines;
}

class LinuxShortcutsTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        // No installed desktop file names the windows here: their classes are their identifiers.
        dataHome.emplace("XDG_DATA_HOME", (dir.path() / "home").string());
        dataDirs.emplace("XDG_DATA_DIRS", (dir.path() / "system").string());
        ASSERT_FALSE(client.error()) << *client.error();
        displays = std::make_shared<X11Displays>();
        poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        deps.workspace = std::make_shared<X11Workspace>();
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        frontIs("gedit", "Gedit");
    }

    void TearDown() override {
        link.stop();
        engine.reset();
        XDisplayTest::TearDown();
    }

    // The client's window, named by its class, is the active one.
    void frontIs(const std::string& instance, const std::string& className) {
        client.setIdentity(::getpid(), instance, className);
        x.setActiveWindow(client.window());
    }

    // What the client saw once `count` key events have come.
    std::vector<std::string> keysSeen(size_t count) {
        engine->waitUntilIdle();
        std::vector<std::string> lines = keyLines(client.waitForEvents(count));
        client.clear();
        return lines;
    }

    void phoneSends(const std::string& spec) {
        if (!link.phone) {
            ASSERT_TRUE(link.start(engine, "phone-keys"));
        }
        link.phone->sendPacket(CVPacket::keyCombo{spec, 1});
    }

    TempDir dir;
    std::optional<ScopedEnv> dataHome, dataDirs;
    XEventClient client;
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<X11EventPoster> poster;
    std::shared_ptr<InjectionEngine> engine;
    PhoneLink link;
};

TEST_F(LinuxShortcutsTest, TheBackCommandPostsAltLeft) {
    CommandContext context;
    context.engine = makeInjectionCommandEngine(engine, nullptr);
    HttpRouteRequest request;
    request.head.method = "GET";
    request.head.queryItems = {{"c", "nav"}, {"dir", "-1"}};
    std::optional<HTTPResponse> answer;
    handleCommand(context, request, HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 200);
    EXPECT_THAT(keysSeen(4), ElementsAre("down Alt_L", "down Left", "up Left", "up Alt_L"));
}

TEST_F(LinuxShortcutsTest, APhonesLineStartIsHome) {
    phoneSends("cmd+left");
    EXPECT_THAT(keysSeen(2), ElementsAre("down Home", "up Home"));
    // Outside the table the modifier map alone decides: command is Control.
    phoneSends("cmd+a");
    EXPECT_THAT(keysSeen(4), ElementsAre("down Control_L", "down a", "up a", "up Control_L"));
}

TEST_F(LinuxShortcutsTest, WordDeleteIsControlBackSpaceExceptInATerminal) {
    phoneSends("option+backspace");
    EXPECT_THAT(keysSeen(4), ElementsAre("down Control_L", "down BackSpace", "up BackSpace", "up Control_L"));

    frontIs("xterm", "XTerm");
    phoneSends("option+backspace");
    EXPECT_THAT(keysSeen(4), ElementsAre("down Alt_L", "down BackSpace", "up BackSpace", "up Alt_L"));
    // A line key stays as the modifier map makes it too.
    phoneSends("cmd+left");
    EXPECT_THAT(keysSeen(4), ElementsAre("down Control_L", "down Left", "up Left", "up Control_L"));
}

}  // namespace
}  // namespace tavlin
