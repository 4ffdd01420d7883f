// The virtual microphone on a sound server of the test's own that goes away and comes back: the
// installed driver's devices are published again, and meanwhile the status says they are reloading.
#include <gtest/gtest.h>

#include <future>

#include "TavlinMac/app/virtual_microphone.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

TEST(MicServerReturnTest, TheInstalledDriverIsPublishedAgainWhenTheServerComesBack) {
    TempDir dir;
    TempDir state;
    pulse_test::PrivateServer server(dir.path().string());
    ASSERT_TRUE(server.start());
    PulseThreadedConnection::Options options;
    options.server = server.server();
    options.retry = std::chrono::milliseconds(100);
    PulseThreadedConnection connection(options);
    const auto listed = [&] {
        const auto sources = server.pactl("list short sources");
        return sources && sources->find("\tcom.corvane.pro.mic.input\t") != std::string::npos;
    };
    {
        const auto mic = makeVirtualMicrophone(connection, state.path());
        std::promise<ServiceActionResult> installed;
        mic->installEmbeddedDriver([&](ServiceActionResult r) { installed.set_value(std::move(r)); });
        ASSERT_EQ(installed.get_future().get(), (ServiceActionResult{true, "installed", std::nullopt}));
        ASSERT_TRUE(listed());

        server.stop();
        EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "driver_reloading"; }));
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "ready"; }));
        EXPECT_TRUE(listed());
    }
    // A program that starts with the driver installed publishes it too; one that quits withdraws it.
    EXPECT_FALSE(listed());
    const auto again = makeVirtualMicrophone(connection, state.path());
    EXPECT_TRUE(waitUntil([&] { return again->statusSnapshot().statusCode() == "ready"; }));
    EXPECT_TRUE(listed());
}

}  // namespace
}  // namespace tavlin
