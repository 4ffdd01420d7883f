// The built program end to end under the test display: a command-line phone pairs with the code of
// the printed link, gets a signed ping, moves the pointer; a second phone pairs with the code that
// replaced the used one; SIGTERM and SIGINT end the program with 0 and the device list saved. A
// relaunch hands the ports and the state directory to a new process, or keeps serving when none starts.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "TavlinMac/shell/single_instance.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"
#include "tests/support/wait_until.h"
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

// The TCP port of a pairing link.
std::string portOf(const std::string& link) {
    for (const char* key : {"?p=", "&p="}) {
        const auto at = link.find(key);
        if (at == std::string::npos) continue;
        const auto begin = at + 3;
        return link.substr(begin, link.find_first_not_of("0123456789", begin) - begin);
    }
    return {};
}

// Sends a request to the running program's socket and waits until the program has taken it (it closes
// the connection after reading).
bool askRunningProgram(const std::filesystem::path& stateDir, const std::string& request) {
    const auto path = (stateDir / SingleInstance::socketFileName).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    bool taken = false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string line = request + "\n";
        pollfd p{fd, POLLIN, 0};
        char byte;
        taken = ::send(fd, line.data(), line.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(line.size()) &&
                ::poll(&p, 1, static_cast<int>(startGuard * 1000)) == 1 && ::recv(fd, &byte, 1, 0) == 0;
    }
    ::close(fd);
    return taken;
}

class ProgramTest : public ::testing::Test {
  protected:
    std::unique_ptr<ChildProcess> launch(const std::string& program = TAVLIN_PROGRAM) {
        const std::string port = std::to_string(freeLoopbackPort());
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{program, "-cvTestPorts", port, "-cvStateDir", state().string()},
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

TEST_F(ProgramTest, ARelaunchHandsThePortsAndTheStateDirectoryToTheNewProcess) {
    // The new process is started by the old one; once that ends, it is ours to wait for.
    ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    auto program = launch();
    auto first = program->waitForLine("Pairing link: ", startGuard);
    ASSERT_TRUE(first);
    auto paired =
        ChildProcess::run({TAVLIN_PHONE, "--link", linkOf(*first), "--id", "phone-one"}, startGuard);
    ASSERT_EQ(paired.first, 0) << paired.second;
    ASSERT_TRUE(program->waitForLine("Pairing link: ", startGuard));

    ASSERT_TRUE(askRunningProgram(state(), SingleInstance::relaunchRequest));
    EXPECT_EQ(program->waitForExit(startGuard), std::optional<int>(0));
    // The successor shares the old one's output.
    auto next = program->waitForLine("Pairing link: ", startGuard);
    ASSERT_TRUE(next) << "the new process printed no link";
    const int successor = std::atoi(readTextFile(state() / SingleInstance::lockFileName).c_str());
    ASSERT_GT(successor, 0);
    EXPECT_NE(successor, program->pid());
    struct Reaper {
        int pid;
        ~Reaper() {
            if (::kill(pid, SIGKILL) == 0) ::waitpid(pid, nullptr, 0);
        }
    } reaper{successor};
    ASSERT_FALSE(portOf(*first).empty()) << *first;
    EXPECT_EQ(portOf(*next), portOf(*first));

    auto again = ChildProcess::run({TAVLIN_PHONE, "--link", linkOf(*next), "--id", "phone-two"}, startGuard);
    EXPECT_EQ(again.first, 0) << again.second;
    ::kill(successor, SIGTERM);
    int status = -1;
    ASSERT_EQ(::waitpid(successor, &status, 0), successor);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The devices paired with either process are in the one directory.
    EXPECT_EQ(pairedIDs(state()), (std::vector<std::string>{"phone-one", "phone-two"}));
}

TEST_F(ProgramTest, ARelaunchWhoseStartFailsKeepsTheOldProcessServing) {
    // Started from a file that is gone by the time of the relaunch.
    const auto copy = dir.path() / "bin" / "TavlinMac";
    std::filesystem::create_directories(copy.parent_path());
    std::error_code linked;
    std::filesystem::create_hard_link(TAVLIN_PROGRAM, copy, linked);
    if (linked) std::filesystem::copy_file(TAVLIN_PROGRAM, copy);
    auto program = launch(copy.string());
    auto line = program->waitForLine("Pairing link: ", startGuard);
    ASSERT_TRUE(line);
    std::filesystem::remove(copy);

    ASSERT_TRUE(askRunningProgram(state(), SingleInstance::relaunchRequest));
    auto paired = ChildProcess::run({TAVLIN_PHONE, "--link", linkOf(*line), "--id", "phone-one"}, startGuard);
    EXPECT_EQ(paired.first, 0) << paired.second;
    // The replaced code shows that the old process's main thread goes on.
    EXPECT_TRUE(program->waitForLine("Pairing link: ", startGuard));
    EXPECT_EQ(readTextFile(state() / SingleInstance::lockFileName), std::to_string(program->pid()) + "\n");
    program->signal(SIGTERM);
    EXPECT_EQ(program->waitForExit(startGuard), std::optional<int>(0));
}

// A network namespace of the test's own whose only ephemeral port is kPort, so that once something holds
// it, a listener asked for any port is refused.
class OnePortNamespace {
  public:
    static constexpr uint16_t kPort = 40000;

    OnePortNamespace() : name_("tavlin-agent-" + std::to_string(::getpid())) {
        ready_ = ChildProcess::run({"/usr/bin/env", "ip", "netns", "add", name_}, startGuard).first == 0;
        ready_ = ready_ &&
                 ChildProcess::run({"/usr/bin/env", "ip", "-n", name_, "link", "set", "lo", "up"}, startGuard).first == 0;
        const std::string range = std::to_string(kPort) + " " + std::to_string(kPort);
        ready_ = ready_ && ChildProcess::run({"/usr/bin/env", "ip", "netns", "exec", name_, "sh", "-c",
                                              "echo '" + range + "' > /proc/sys/net/ipv4/ip_local_port_range"},
                                             startGuard)
                                   .first == 0;
    }
    ~OnePortNamespace() { ChildProcess::run({"/usr/bin/env", "ip", "netns", "delete", name_}, startGuard); }

    bool ready() const { return ready_; }

    // The agent inside the namespace, without a display.
    std::unique_ptr<ChildProcess> agent(const std::filesystem::path& users, uint16_t udpPort) {
        return std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/env", "-u", "DISPLAY", "ip", "netns", "exec", name_, TAVLIN_PROGRAM,
                                     "--prelogin-agent", "--users-dir", users.string(), "--no-bonjour",
                                     "--tcp-port", "0", "--udp-port", std::to_string(udpPort)});
    }

  private:
    std::string name_;
    bool ready_ = false;
};

// Whether the process holds kPort for UDP and TCP (its own view of its namespace's sockets).
bool holdsThePort(int pid) {
    char hex[8];
    std::snprintf(hex, sizeof hex, ":%04X", OnePortNamespace::kPort);
    for (const char* table : {"udp6", "tcp6"}) {
        const std::string text = readTextFile("/proc/" + std::to_string(pid) + "/net/" + table);
        if (text.find(std::string(hex) + " ") == std::string::npos) return false;
    }
    return true;
}

// Whether the program blocks SIGTERM now: it then reads it from its signalfd, however early it comes.
bool blocksTermination(int pid) {
    const std::string status = readTextFile("/proc/" + std::to_string(pid) + "/status");
    const auto at = status.find("SigBlk:\t");
    if (at == std::string::npos) return false;
    const unsigned long long blocked = std::stoull(status.substr(at + 8, 16), nullptr, 16);
    return (blocked & (1ull << (SIGTERM - 1))) != 0;
}

// The login-window agent ends exactly once: 1 after a start that every port refused, 0 on a signal,
// also one that comes while its start still waits for a busy port.
TEST_F(ProgramTest, TheLoginWindowAgentEndsOnceWithOneAfterAFailedStartAndZeroOnASignal) {
    OnePortNamespace ns;
    ASSERT_TRUE(ns.ready()) << "ip netns is needed";
    const auto users = dir.path() / "users";
    std::filesystem::create_directories(users);

    auto holder = ns.agent(users, 0);
    ASSERT_TRUE(holder->started());
    ASSERT_TRUE(waitUntil([&] { return holdsThePort(holder->pid()); }, std::chrono::seconds(60)));

    auto refused = ns.agent(users, 0);
    EXPECT_EQ(refused->waitForExit(startGuard), std::optional<int>(1));

    // Its UDP port is busy: the start waits between tries when the signal comes.
    auto waiting = ns.agent(users, OnePortNamespace::kPort);
    ASSERT_TRUE(waitUntil([&] { return blocksTermination(waiting->pid()); }, std::chrono::seconds(60)));
    waiting->signal(SIGTERM);
    EXPECT_EQ(waiting->waitForExit(startGuard), std::optional<int>(0));

    holder->signal(SIGTERM);
    EXPECT_EQ(holder->waitForExit(startGuard), std::optional<int>(0));
}

}  // namespace
}  // namespace tavlin
