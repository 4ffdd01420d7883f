// The shared threaded connection seeing a sound server of its own leave and come back.
#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class PrivateServer {
  public:
    explicit PrivateServer(const std::string& dir) : dir_(dir) {}
    bool start() {
        std::filesystem::remove(dir_ + "/sock");
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{"/usr/bin/pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "--load=module-null-sink sink_name=tavlin_presence",
                                     "--load=module-native-protocol-unix socket=" + dir_ +
                                         "/sock auth-anonymous=1"},
            std::map<std::string, std::string>{{"HOME", dir_}, {"XDG_RUNTIME_DIR", dir_}});
        return process_->started() && waitUntil([&] { return std::filesystem::exists(dir_ + "/sock"); });
    }
    void stop() {
        if (!process_) return;
        process_->signal(SIGTERM);
        process_->waitForExit(10);
        process_.reset();
    }
    std::string server() const { return "unix:" + dir_ + "/sock"; }
    // A command of pactl against this server; true when it succeeded.
    bool pactl(const std::string& arguments) {
        return ChildProcess::run({"/bin/sh", "-c", "pactl -s " + server() + " " + arguments + " >/dev/null"}, 10).first ==
               0;
    }

  private:
    std::string dir_;
    std::unique_ptr<ChildProcess> process_;
};

TEST(PulseThreadedConnectionPresenceTest, ServerLeavingAndComingBackIsReportedAndEventsResume) {
    TempDir dir;
    PrivateServer server(dir.path().string());
    ASSERT_TRUE(server.start());
    PulseThreadedConnection::Options options;
    options.server = server.server();
    options.retry = std::chrono::milliseconds(100);
    PulseThreadedConnection connection(options);
    std::mutex mutex;
    std::vector<bool> presence;
    connection.addPresenceListener([&](bool present) {
        std::lock_guard lock(mutex);
        presence.push_back(present);
    });
    std::atomic<int> newSinks{0};
    connection.addEventListener([&](uint32_t event, uint32_t) {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
            (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
            newSinks.fetch_add(1);
    });
    const auto seen = [&] {
        std::lock_guard lock(mutex);
        return presence;
    };
    ASSERT_TRUE(connection.connect());
    EXPECT_EQ(seen(), std::vector<bool>{true});

    server.stop();
    EXPECT_TRUE(waitUntil([&] { return seen().size() == 2; }));
    EXPECT_FALSE(connection.connected());
    ASSERT_TRUE(server.start());
    EXPECT_TRUE(waitUntil([&] { return seen().size() == 3; }));
    EXPECT_EQ(seen(), (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(connection.connected());

    ASSERT_TRUE(server.pactl("load-module module-null-sink sink_name=tavlin_presence_after"));
    EXPECT_TRUE(waitUntil([&] { return newSinks.load() >= 1; }));
    server.stop();
}

}  // namespace
}  // namespace tavlin
