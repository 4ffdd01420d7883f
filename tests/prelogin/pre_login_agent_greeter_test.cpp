// The built program as the login-window agent on a display like a greeter's, which admits only holders
// of its cookie: a phone paired with the user's program drives it through the mirror in the users
// folder; signals and the display going away end it once, in order.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <X11/X.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "TavlinMac/transport/device_store/device_store.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_event_client.h"
#include "tests/support/x11/x_test_display.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr double guard = 60;  // generous: the sanitizer build may start slowly on a loaded machine

class AgentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // What the user's program does: pair, and mirror the devices into its numeric folder.
        fs::create_directories(users() / "0");
        DeviceStore::Options options;
        options.stateDirectory = dir.path() / "state";
        options.sharedMirror = users() / "0" / "devices.json";
        DeviceStore app(options);
        ASSERT_TRUE(phone.pairWith(app, Clock::system()->now()));
        app.flush();
        ASSERT_TRUE(app.refreshSharedMirror());
    }

    fs::path users() const { return dir.path() / "users"; }
    // The agent's sequence floors beside the users folder (none before it ran) hold the phone's.
    bool floorsKeptThePhone() const {
        return readTextFile(dir.path() / "prelogin_seq_floors.json").find("\"phone-1\"") != std::string::npos;
    }

    // `wrapper` runs the agent, as a unit's sandbox would.
    std::unique_ptr<ChildProcess> launch(const std::string& display, const std::string& authority,
                                         std::vector<std::string> wrapper = {}) {
        udpPort = freeLoopbackPort();
        tcpPort = freeLoopbackPort();
        std::vector<std::string> command = std::move(wrapper);
        for (const std::string& word :
             {std::string(TAVLIN_PROGRAM), std::string("--prelogin-agent"), std::string("--users-dir"),
              users().string(), std::string("--no-bonjour"), std::string("--tcp-port"), std::to_string(tcpPort),
              std::string("--udp-port"), std::to_string(udpPort)})
            command.push_back(word);
        auto agent = std::make_unique<ChildProcess>(
            std::move(command),
            std::map<std::string, std::string>{{"DISPLAY", display}, {"XAUTHORITY", authority}});
        EXPECT_TRUE(agent->started());
        return agent;
    }

    // Heartbeats until the agent answers (it prints nothing when it is up): the ack and the state.
    std::vector<CVPacket> firstAnswers() {
        EXPECT_TRUE(phone.connectUDP(udpPort));
        std::vector<CVPacket> answers;
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(static_cast<int>(guard));
        for (uint32_t seq = 1; std::chrono::steady_clock::now() < deadline; ++seq) {
            // A datagram sent before the port is bound is refused; the socket reports that once.
            phone.sendPacket(CVPacket::heartbeat{seq, 0});
            if (auto ack = phone.receivePacket(0.5)) {
                answers.push_back(*ack);
                if (auto state = phone.receivePacket(5.0)) answers.push_back(*state);
                break;
            }
        }
        return answers;
    }

    // The test's own X connections go to test-env's greeter display with its cookie.
    bool useGreeterDisplay() {
        const char* d = environmentValue("TAVLIN_GREETER_DISPLAY");
        const char* a = environmentValue("TAVLIN_GREETER_XAUTHORITY");
        if (!d || !a) return false;
        greeterDisplay = d;
        greeterAuthority = a;
        ::setenv("DISPLAY", d, 1);
        ::setenv("XAUTHORITY", a, 1);
        return true;
    }

    TempDir dir;
    SimulatedPhone phone{"phone-1"};
    std::string greeterDisplay;
    std::string greeterAuthority;
    uint16_t udpPort = 0;
    uint16_t tcpPort = 0;
};

TEST_F(AgentTest, APairedPhoneDrivesTheGreeterDisplayAndSIGTERMEndsTheAgentInOrder) {
    ASSERT_TRUE(useGreeterDisplay()) << "run the greeter tests under scripts/test-env.sh";
    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(400, 300);

    auto agent = launch(greeterDisplay, greeterAuthority);
    const auto answers = firstAnswers();
    ASSERT_EQ(answers.size(), 2u);
    const auto* ack = answers[0].get<CVPacket::ack>();
    ASSERT_TRUE(ack);
    EXPECT_TRUE(ack->trusted);
    EXPECT_EQ(ack->frontAppName, "Login");
    EXPECT_EQ(answers[1], CVPacket(CVPacket::sessionState{CVSessionMode::preLogin, true}));
    const auto& seqs = phone.receivedFrameSeqs();
    ASSERT_GE(seqs.size(), 2u);
    EXPECT_EQ(seqs[seqs.size() - 2] % 2, 1u);
    EXPECT_EQ(seqs.back(), seqs[seqs.size() - 2] + 2);

    // Pointer and click.
    phone.sendPacket(CVPacket::move{40, 30, 16});
    const auto pointer = x.waitForPointer([](const XPointerState& p) { return p.x > 400 && p.y > 300; });
    EXPECT_GT(pointer.x, 400);
    EXPECT_GT(pointer.y, 300);
    phone.sendPacket(CVPacket::button{CVMouseButton::left, CVButtonAction::click, 0});
    const auto clicks = client.waitForEvents(2);
    ASSERT_EQ(clicks.size(), 2u);
    EXPECT_EQ(clicks[0].kind, XInputRecord::Kind::buttonPress);
    EXPECT_EQ(clicks[1].kind, XInputRecord::Kind::buttonRelease);

    // Keys: Shift+Tab passes, "cmd+c" never does, typed text comes by key codes.
    phone.sendPacket(CVPacket::keyCombo{"shift+tab", 1});
    phone.sendPacket(CVPacket::keyCombo{"cmd+c", 1});
    phone.sendPacket(CVPacket::typeDelta{0, "hi", false});
    EXPECT_EQ(client.waitForText(2), "hi");
    bool shiftTab = false;
    for (const auto& record : client.events()) {
        if (record.kind != XInputRecord::Kind::keyPress) continue;
        if (record.keysym == XK_Tab && (record.state & ShiftMask)) shiftTab = true;
        EXPECT_NE(record.keysym, static_cast<unsigned long>(XK_c)) << describe(record);
        EXPECT_EQ(record.state & ControlMask, 0u) << describe(record);
    }
    EXPECT_TRUE(shiftTab);

    agent->signal(SIGTERM);
    EXPECT_EQ(agent->waitForExit(guard), std::optional<int>(0));
    EXPECT_TRUE(floorsKeptThePhone());
}

TEST_F(AgentTest, SignedHTTPCommandsDriveTheGreeterDisplay) {
    ASSERT_TRUE(useGreeterDisplay()) << "run the greeter tests under scripts/test-env.sh";
    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    XEventClient client;
    ASSERT_FALSE(client.error()) << *client.error();
    x.warp(400, 300);

    auto agent = launch(greeterDisplay, greeterAuthority);
    ASSERT_EQ(firstAnswers().size(), 2u);  // the agent is up
    ASSERT_TRUE(phone.connect(tcpPort));

    auto move = phone.request("GET", "/api/v2/cmd?c=move&dx=10&dy=-5");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->status, 200);
    const auto pointer = x.waitForPointer([](const XPointerState& p) { return p.x > 400 && p.y < 300; });
    EXPECT_GT(pointer.x, 400);
    EXPECT_LT(pointer.y, 300);

    auto copy = phone.request("GET", "/api/v2/cmd?c=key&a=cmd%2Bc");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->status, 403);
    ASSERT_EQ(phone.request("GET", "/api/v2/cmd?c=key&a=tab")->status, 200);
    const auto keys = client.waitForEvents(2);
    ASSERT_GE(keys.size(), 2u);
    EXPECT_EQ(keys[0].kind, XInputRecord::Kind::keyPress);
    EXPECT_EQ(keys[0].keysym, static_cast<unsigned long>(XK_Tab)) << describe(keys[0]);
    for (const auto& record : client.events()) EXPECT_NE(record.keysym, static_cast<unsigned long>(XK_c));

    client.clear();
    ASSERT_EQ(phone.request("GET", "/api/v2/cmd?c=down")->status, 200);
    ASSERT_EQ(client.waitForEvents(1).at(0).kind, XInputRecord::Kind::buttonPress);
    ASSERT_EQ(phone.request("POST", "/api/v2/cmd", "{\"action\":\"release_all\"}")->status, 200);
    const auto buttons = client.waitForEvents(2);
    ASSERT_EQ(buttons.size(), 2u);
    EXPECT_EQ(buttons[1].kind, XInputRecord::Kind::buttonRelease);

    agent->signal(SIGTERM);
    EXPECT_EQ(agent->waitForExit(guard), std::optional<int>(0));
}

TEST_F(AgentTest, WithoutTheCookieTheAckSaysNotTrustedAndNothingArrives) {
    ASSERT_TRUE(useGreeterDisplay()) << "run the greeter tests under scripts/test-env.sh";
    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    x.warp(400, 300);

    auto agent = launch(greeterDisplay, (dir.path() / "no-cookie").string());
    const auto answers = firstAnswers();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].get<CVPacket::ack>());
    EXPECT_FALSE(answers[0].get<CVPacket::ack>()->trusted);
    phone.sendPacket(CVPacket::move{40, 30, 16});
    // Handled in order: once the next heartbeat is answered, the move was taken.
    phone.sendPacket(CVPacket::heartbeat{1000, 0});
    EXPECT_TRUE(phone.receivePacket(5.0));
    const auto pointer = x.pointer();
    EXPECT_EQ(pointer.x, 400);
    EXPECT_EQ(pointer.y, 300);
    agent->signal(SIGINT);
    EXPECT_EQ(agent->waitForExit(guard), std::optional<int>(0));
}

// The capability of a process's set named `field` in /proc (CapBnd, CapEff, …), as a mask.
std::optional<uint64_t> capabilities(int pid, const std::string& field) {
    std::istringstream status(readTextFile("/proc/" + std::to_string(pid) + "/status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field + ":", 0) == 0) return std::stoull(line.substr(field.size() + 1), nullptr, 16);
    }
    return std::nullopt;
}

// The agent as its hardened unit runs it: no new privileges and no capability but reading past file
// modes. The mirror is the user's own, in the user's closed folder, as the user's program leaves it.
TEST_F(AgentTest, WithOnlyTheUnitsCapabilityASignedPingAndAMoveStillWork) {
    ASSERT_TRUE(useGreeterDisplay()) << "run the greeter tests under scripts/test-env.sh";
    ASSERT_TRUE(fs::exists("/usr/bin/setpriv"));
    const uid_t user = 4321;
    const fs::path folder = users() / std::to_string(user);
    fs::rename(users() / "0", folder);
    ASSERT_EQ(::chown(folder.c_str(), user, user), 0);
    ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
    ASSERT_EQ(::chown((folder / "devices.json").c_str(), user, user), 0);
    ASSERT_EQ(::chmod((folder / "devices.json").c_str(), 0600), 0);

    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    x.warp(400, 300);
    auto agent = launch(greeterDisplay, greeterAuthority,
                        {"/usr/bin/setpriv", "--no-new-privs", "--bounding-set", "-all,+dac_read_search",
                         "--inh-caps", "-all", "--"});
    ASSERT_EQ(firstAnswers().size(), 2u);
    constexpr uint64_t dacReadSearch = uint64_t(1) << 2;
    EXPECT_EQ(capabilities(agent->pid(), "CapBnd"), std::optional(dacReadSearch));
    EXPECT_EQ(capabilities(agent->pid(), "CapEff"), std::optional(dacReadSearch));

    ASSERT_TRUE(phone.connect(tcpPort));
    PhoneSigning signing;
    signing.nonceValue = "under-the-unit";
    const auto ping = phone.request("GET", "/api/v2/ping", {}, signing);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    EXPECT_NE(ping->header("x-cv-server-proof"), nullptr);

    phone.sendPacket(CVPacket::move{40, 30, 16});
    const auto pointer = x.waitForPointer([](const XPointerState& p) { return p.x > 400 && p.y > 300; });
    EXPECT_GT(pointer.x, 400);
    EXPECT_GT(pointer.y, 300);

    agent->signal(SIGTERM);
    EXPECT_EQ(agent->waitForExit(guard), std::optional<int>(0));
    EXPECT_TRUE(floorsKeptThePhone());
}

// A display of the test's own, stopped by its pid: the agent must see it go.
class OwnGreeterDisplay {
  public:
    explicit OwnGreeterDisplay(const fs::path& authority) {
        for (int n = 500; n < 700 && !server_; ++n) {
            if (fs::exists("/tmp/.X" + std::to_string(n) + "-lock") ||
                fs::exists("/tmp/.X11-unix/X" + std::to_string(n)))
                continue;
            name_ = ":" + std::to_string(n);
            auto [status, output] = ChildProcess::run({"/usr/bin/xauth", "-q", "-f", authority.string(),
                                                       "add", name_, ".", "0123456789abcdef0123456789abcdef"},
                                                      guard);
            if (status != 0) return;
            server_ = std::make_unique<ChildProcess>(
                std::vector<std::string>{"/usr/bin/Xvfb", name_, "-screen", "0", "1280x800x24", "-nolisten",
                                         "tcp", "-noreset", "-auth", authority.string()});
            const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
            if (!waitUntil([&] { return fs::exists(socket); },
                           std::chrono::seconds(static_cast<int>(guard)))) {
                server_.reset();
            }
        }
    }
    ~OwnGreeterDisplay() { kill(); }

    bool ready() const { return static_cast<bool>(server_); }
    const std::string& name() const { return name_; }
    void kill() {
        if (!server_) return;
        server_->signal(SIGTERM);
        server_->waitForExit(guard);
        server_.reset();
    }

  private:
    std::string name_;
    std::unique_ptr<ChildProcess> server_;
};

TEST_F(AgentTest, WhenTheGreeterDisplayGoesTheAgentEndsOnceWithZeroAndItsFloorsWritten) {
    const fs::path authority = dir.path() / "own.xauth";
    OwnGreeterDisplay greeter(authority);
    ASSERT_TRUE(greeter.ready());
    auto agent = launch(greeter.name(), authority.string());
    const auto answers = firstAnswers();
    ASSERT_EQ(answers.size(), 2u);
    ASSERT_TRUE(answers[0].get<CVPacket::ack>());
    ASSERT_TRUE(answers[0].get<CVPacket::ack>()->trusted);  // connected to the display

    greeter.kill();
    EXPECT_EQ(agent->waitForExit(guard), std::optional<int>(0));
    EXPECT_TRUE(floorsKeptThePhone());
}

}  // namespace
}  // namespace tavlin
