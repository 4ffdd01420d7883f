// The shared threaded PulseAudio connection without a server.
#include <gtest/gtest.h>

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
    EXPECT_EQ(connection.context(), nullptr);
    // Nothing to wait on: the call answers at once.
    PulseThreadedConnection::Lock lock(connection);
    EXPECT_FALSE(connection.await(nullptr));
    EXPECT_FALSE(connection.waitUntil([] { return false; }));
}

}  // namespace
}  // namespace tavlin
