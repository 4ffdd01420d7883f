// The pre-login unlock end to end on a display like a greeter's: the service installs root's copy of
// the built program in a temporary root; the installed greeter hook's "start", run with the greeter's
// display and cookie, has a systemctl stand-in start the copy the way the unit says; a phone paired
// with the user's program reaches the agent through the mirror in the users folder; the hook's "stop"
// ends the agent in order.
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "TavlinMac/prelogin/pre_login_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_test_display.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

constexpr double guard = 60;  // generous: the sanitizer build may start slowly on a loaded machine

class InstalledAgentTest : public ::testing::Test {
  protected:
    void TearDown() override {
        // A failed test leaves no agent behind.
        int pid = 0;
        std::ifstream(agentState().string() + ".pid") >> pid;
        if (pid > 0 && !fs::exists(agentState().string() + ".status")) ::kill(pid, SIGKILL);
    }

    fs::path bin() const { return dir.path() / "bin"; }
    fs::path agentState() const { return dir.path() / "agent"; }

    // Like systemd for the one unit: "restart" runs the unit's ExecStart with its EnvironmentFile,
    // adding the test's users folder and ports; "stop" sends SIGTERM. The agent's exit status lands
    // in agent.status.
    void writeSystemctl() {
        const std::string state = shellWord(agentState().string());
        writeWithMode(bin() / "systemctl",
                      "#!/bin/sh\n"
                      "state=" + state + "\n"
                      "case \"$1\" in\n"
                      "restart)\n"
                      "    command=$(sed -n 's/^ExecStart=//p' " + shellWord(paths.unit.string()) + ")\n"
                      "    environment=$(sed -n 's/^EnvironmentFile=//p' " + shellWord(paths.unit.string()) + ")\n"
                      "    rm -f \"$state.pid\" \"$state.status\"\n"
                      "    (\n"
                      "        set -a\n"
                      "        . \"$environment\"\n"
                      "        set +a\n"
                      "        $command --users-dir " + shellWord(paths.usersRoot.string()) +
                      " --no-bonjour --tcp-port " + std::to_string(tcpPort) + " --udp-port " +
                      std::to_string(udpPort) + " &\n"
                      "        echo $! > \"$state.pid.tmp\" && mv \"$state.pid.tmp\" \"$state.pid\"\n"
                      "        wait $!\n"
                      "        echo $? > \"$state.status.tmp\" && mv \"$state.status.tmp\" \"$state.status\"\n"
                      "    ) < /dev/null > \"$state.log\" 2>&1 &\n"
                      "    ;;\n"
                      "stop)\n"
                      "    if [ -f \"$state.pid\" ]; then kill -TERM \"$(cat \"$state.pid\")\"; fi\n"
                      "    ;;\n"
                      "esac\n"
                      "exit 0\n",
                      0755);
    }

    std::optional<int> runHook(const std::string& action, const std::string& display, const std::string& authority) {
        return runGreeterHook(paths, bin(), action, display, authority);
    }

    TempDir dir;
    PreLoginInstallPaths paths = pathsInRoot(dir.path() / "root");
    uint16_t tcpPort = freeLoopbackPort();
    uint16_t udpPort = freeLoopbackPort();
    SimulatedPhone phone{"phone-1"};
};

TEST_F(InstalledAgentTest, TheHookStartsRootsCopyForTheGreeterAndStopsItInOrder) {
    const char* display = environmentValue("TAVLIN_GREETER_DISPLAY");
    const char* authority = environmentValue("TAVLIN_GREETER_XAUTHORITY");
    ASSERT_TRUE(display && authority) << "run the greeter tests under scripts/test-env.sh";
    ::setenv("DISPLAY", display, 1);
    ::setenv("XAUTHORITY", authority, 1);
    writeSystemctl();
    writePassThroughTool(dir.path() / "pkexec", bin());
    layDisplayManager(paths);

    // The user's program (this process's user): pairs, then enables the unlock.
    const uint32_t uid = ::getuid();
    DeviceStore::Options storeOptions;
    storeOptions.stateDirectory = dir.path() / "state";
    storeOptions.sharedMirror = DeviceStore::sharedMirrorURL(paths.usersRoot, uid);
    auto store = std::make_shared<DeviceStore>(storeOptions);
    ASSERT_TRUE(phone.pairWith(*store, Clock::system()->now()));
    store->flush();
    SystemPreLoginService::Options options;
    options.paths = paths;
    options.sourceExecutable = TAVLIN_PROGRAM;
    options.runningImage = TAVLIN_PROGRAM;
    options.targetUID = uid;
    options.runner = std::make_shared<platform::PkexecPrivilegedRunner>((dir.path() / "pkexec").string());
    options.diskEncryption = [] { return platform::DiskEncryption::undetermined; };
    auto service = SystemPreLoginService::create(options);
    auto enabled = std::make_shared<std::promise<ServiceActionResult>>();
    service->enablePreLoginUnlock(store, std::make_shared<FakeLoginItems>(),
                                  [enabled](ServiceActionResult r) { enabled->set_value(r); });
    auto answer = enabled->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(int(guard))), std::future_status::ready);
    ASSERT_EQ(answer.get(), (ServiceActionResult{true, "enabled", std::nullopt}));
    EXPECT_EQ(readTextFile(paths.unit), preLoginUnitText(paths));

    XTestDisplay x;
    ASSERT_FALSE(x.error()) << *x.error();
    x.warp(400, 300);
    ASSERT_EQ(runHook("start", display, authority), std::optional<int>(0));

    // Heartbeats until the agent answers.
    ASSERT_TRUE(phone.connectUDP(udpPort));
    bool up = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(int(guard));
    for (uint32_t seq = 1; !up && std::chrono::steady_clock::now() < deadline; ++seq) {
        phone.sendPacket(CVPacket::heartbeat{seq, 0});
        up = phone.receivePacket(0.5).has_value();
    }
    ASSERT_TRUE(up) << readTextFile(agentState().string() + ".log");

    ASSERT_TRUE(phone.connect(tcpPort));
    PhoneSigning signing;
    signing.nonceValue = "nonce-1";
    const auto ping = phone.request("GET", "/api/v2/ping", {}, signing);
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    ASSERT_NE(ping->header("x-cv-server-proof"), nullptr);
    EXPECT_EQ(*ping->header("x-cv-server-proof"), *store->serverProof("phone-1", "nonce-1"));

    phone.sendPacket(CVPacket::move{40, 30, 16});
    const auto pointer = x.waitForPointer([](const XPointerState& p) { return p.x > 400 && p.y > 300; });
    EXPECT_GT(pointer.x, 400);
    EXPECT_GT(pointer.y, 300);

    ASSERT_EQ(runHook("stop", display, authority), std::optional<int>(0));
    const fs::path status = agentState().string() + ".status";
    ASSERT_TRUE(waitUntil([&] { return fs::exists(status); }, std::chrono::seconds(int(guard))));
    EXPECT_EQ(readTextFile(status), "0\n");
}

}  // namespace
}  // namespace tavlin
