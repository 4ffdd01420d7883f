// The virtual microphone on a sound server of the test's own that goes away and comes back: the
// installed driver's devices are published again, and meanwhile the status says they are reloading.
#include <gtest/gtest.h>

#include "tests/app/private_sound_server.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

TEST(MicServerReturnTest, TheInstalledDriverIsPublishedAgainWhenTheServerComesBack) {
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.start(std::chrono::milliseconds(100)));
    auto& server = sound.server;
    auto& connection = *sound.connection;
    const auto listed = [&] {
        const auto sources = server.pactl("list short sources");
        return sources && sources->find("\tcom.corvane.pro.mic.input\t") != std::string::npos;
    };
    {
        const auto mic = makeVirtualMicrophone(connection, sound.state.path());
        ASSERT_EQ(installMicDriver(*mic), (ServiceActionResult{true, "installed", std::nullopt}));
        ASSERT_TRUE(listed());

        server.stop();
        EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "driver_reloading"; }));
        ASSERT_TRUE(server.start());
        EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "ready"; }));
        EXPECT_TRUE(listed());
    }
    // A program that starts with the driver installed publishes it too; one that quits withdraws it.
    EXPECT_FALSE(listed());
    const auto again = makeVirtualMicrophone(connection, sound.state.path());
    EXPECT_TRUE(waitUntil([&] { return again->statusSnapshot().statusCode() == "ready"; }));
    EXPECT_TRUE(listed());
}

}  // namespace
}  // namespace tavlin
