// The shared threaded PulseAudio connection against the server of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include <atomic>
#include <string>

#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class PulseThreadedConnectionAudioTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        ASSERT_TRUE(connection.connect());
    }
    PulseThreadedConnection connection;
};

TEST_F(PulseThreadedConnectionAudioTest, ChangeEventsReachTheListenersUntilTheyLeave) {
    EXPECT_TRUE(connection.connected());
    std::atomic<int> newSinks{0};
    std::atomic<int> other{0};
    const uint64_t id = connection.addEventListener([&](uint32_t event, uint32_t) {
        if ((event & PA_SUBSCRIPTION_EVENT_FACILITY_MASK) == PA_SUBSCRIPTION_EVENT_SINK &&
            (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_NEW)
            newSinks.fetch_add(1);
    });
    connection.addEventListener([&](uint32_t, uint32_t) { other.fetch_add(1); });
    const auto module = pulse_test::pactl("load-module module-null-sink sink_name=tavlin_events_test");
    ASSERT_TRUE(module);
    EXPECT_TRUE(waitUntil([&] { return newSinks.load() == 1; }));
    connection.removeEventListener(id);
    const int seen = other.load();
    ASSERT_TRUE(pulse_test::pactl("unload-module " + *module));
    EXPECT_TRUE(waitUntil([&] { return other.load() > seen; }));
    EXPECT_EQ(newSinks.load(), 1);
}

TEST_F(PulseThreadedConnectionAudioTest, OperationsAreAwaitedUnderTheLock) {
    struct Reply {
        PulseThreadedConnection* connection;
        std::string name;
    } reply{&connection, {}};
    PulseThreadedConnection::Lock lock(connection);
    pa_operation* operation = pa_context_get_sink_info_by_name(
        connection.context(), pulse_test::sinkName,
        [](pa_context*, const pa_sink_info* info, int eol, void* data) {
            auto* r = static_cast<Reply*>(data);
            if (eol == 0 && info) r->name = info->name;
            if (eol != 0) r->connection->signal();
        },
        &reply);
    EXPECT_TRUE(connection.await(operation));
    EXPECT_EQ(reply.name, pulse_test::sinkName);
}

}  // namespace
}  // namespace tavlin
