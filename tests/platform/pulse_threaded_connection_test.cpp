// The shared threaded PulseAudio connection without a server.
#include <gtest/gtest.h>

#include <pulse/pulseaudio.h>

#include "platform/pulse/pulse_threaded_connection.h"

namespace tavlin {
namespace {

TEST(PulseThreadedConnectionTest, NoServerMeansNoConnection) {
    PulseThreadedConnection::Options options;
    options.server = "unix:/nonexistent/tavlin-no-pulse";
    options.timeout = std::chrono::milliseconds(500);
    PulseThreadedConnection connection(options);
    EXPECT_FALSE(connection.connect());
    EXPECT_FALSE(connection.connected());
    PulseThreadedConnection::Lock lock(connection);
    // The refused attempt stays the context, so that a call made through it meanwhile fails cleanly
    // instead of handing libpulse no context at all.
    ASSERT_NE(connection.context(), nullptr);
    EXPECT_FALSE(connection.await(pa_context_get_server_info(
        connection.context(), [](pa_context*, const pa_server_info*, void*) {}, nullptr)));
    // Nothing to wait on: the call answers at once.
    EXPECT_FALSE(connection.await(nullptr));
    EXPECT_FALSE(connection.waitUntil([] { return false; }));
}

}  // namespace
}  // namespace tavlin
