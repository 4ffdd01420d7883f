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
#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using pulse_test::PrivateServer;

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
