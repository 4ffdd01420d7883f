// The built program end to end under the test display: a command-line phone pairs with the code of
// the printed link, gets a signed ping, moves the pointer; a second phone pairs with the code that
// replaced the used one; SIGTERM and SIGINT end the program with 0 and the device list saved.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>

#include "TavlinMac/transport/device_store/device_store.h"
#include "tests/shell/child_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11/x_event_client.h"
#include "tests/support/x11/x_test_display.h"

namespace tavlin {
namespace {

constexpr double startGuard = 60;  // generous: the program may start slowly under a loaded sanitizer build

std::string linkOf(const std::string& line) {
    return line.substr(std::string("Pairing link: ").size());
}

std::vector<std::string> pairedIDs(const std::filesystem::path& stateDir) {
    std::ifstream file(stateDir / "devices.json");
    std::stringstream text;
    text << file.rdbuf();
    std::vector<std::string> ids;
    if (auto decoded = DeviceStore::decodeDevicesJSON(text.str())) {
        for (const auto& [id, record] : decoded->devices) ids.push_back(id);
    }
    return ids;
}

class ProgramTest : public ::testing::Test {
  protected:
    std::unique_ptr<ChildProcess> launch() {
        const std::string port = std::to_string(freeLoopbackPort());
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{TAVLIN_PROGRAM, "-cvTestPorts", port, "-cvStateDir", state().string()},
            std::map<std::string, std::string>{
                {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                {"XDG_DATA_HOME", (dir.path() / "data").string()},
                {"HOME", dir.path().string()},
                {"LSAN_OPTIONS", "suppressions=" TAVLIN_LSAN_SUPPRESSIONS ":print_suppressions=0"}});
    }
    std::filesystem::path state() const { return dir.path() / "state"; }

    TempDir dir;
};

TEST_F(ProgramTest, PhonesPairPingAndMoveThenSignalsQuitInOrder) {
    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(400, 300);
    auto program = launch();
    ASSERT_TRUE(program->started());
    auto line = program->waitForLine("Pairing link: ", startGuard);
    ASSERT_TRUE(line) << "no pairing link printed";

    auto [status, output] = ChildProcess::run(
        {TAVLIN_PHONE, "--link", linkOf(*line), "--id", "phone-one", "--move", "40,30", "--click"},
        startGuard);
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("paired\nping 200 proof=ok\nsent move 40,30\nsent click\n"), std::string::npos)
        << output;
    // The X server saw the pointer move right and down, and the client under it a left click there.
    const auto pointer = x.waitForPointer([](const XPointerState& p) { return p.x > 400 && p.y > 300; });
    EXPECT_GT(pointer.x, 400);
    EXPECT_GT(pointer.y, 300);
    const auto clicks = client.waitForEvents(2);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].kind, XInputRecord::Kind::buttonPress);
    EXPECT_EQ(clicks[1].kind, XInputRecord::Kind::buttonRelease);
    EXPECT_EQ(clicks[0].detail, 1u);
    EXPECT_EQ(clicks[0].rootX, pointer.x);
    EXPECT_EQ(clicks[0].rootY, pointer.y);

    // The used code was replaced at once, and the new link printed; the old code no longer pairs.
    auto second = program->waitForLine("Pairing link: ", startGuard);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *line);
    auto refused =
        ChildProcess::run({TAVLIN_PHONE, "--link", linkOf(*line), "--id", "phone-late"}, startGuard);
    EXPECT_NE(refused.first, 0);
    auto again =
        ChildProcess::run({TAVLIN_PHONE, "--link", linkOf(*second), "--id", "phone-two"}, startGuard);
    EXPECT_EQ(again.first, 0) << again.second;

    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(startGuard), std::optional<int>(0));
    EXPECT_EQ(pairedIDs(state()), (std::vector<std::string>{"phone-one", "phone-two"}));

    // SIGINT quits the same way, and the devices survive the restart.
    program = launch();
    ASSERT_TRUE(program->waitForLine("Pairing link: ", startGuard));
    program->signal(SIGINT);
    EXPECT_EQ(program->waitForExit(startGuard), std::optional<int>(0));
    EXPECT_EQ(pairedIDs(state()), (std::vector<std::string>{"phone-one", "phone-two"}));
}

TEST_F(ProgramTest, ASecondStartOnTheSameDirectoryHandsOverAndExits) {
    auto program = launch();
    ASSERT_TRUE(program->waitForLine("Pairing link: ", startGuard));
    auto second = launch();
    EXPECT_EQ(second->waitForExit(startGuard), std::optional<int>(0));
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(startGuard), std::optional<int>(0));
}

TEST_F(ProgramTest, TheLoginWindowAgentIsRefusedWithOneLine) {
    auto [status, output] = ChildProcess::run({TAVLIN_PROGRAM, "x", "--prelogin-agent"}, startGuard);
    EXPECT_EQ(status, 1);
    EXPECT_TRUE(output.empty());
}

}  // namespace
}  // namespace tavlin
