// The coordinator on the stand-in login manager of scripts/test-env.sh: its signal after a wake arms
// the pairing code's renewal again, from the time since boot of a clock moved by hand.
#include <gtest/gtest.h>

#include "platform/dbus/logind_session.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/login1/login_bus_test.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using CoordinatorWakeTest = LoginBusTest;

TEST_F(CoordinatorWakeTest, TheLoginManagersWakeSignalRenewsALapsedCodeASecondLater) {
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    CoordinatorRig rig;
    rig.session = std::make_shared<LogindSession>(LogindSession::Options{address, address});
    rig.make();
    const std::string first = rig.startWithCodeFor(90);

    ASSERT_TRUE(login.prepareForSleep(true));
    rig.clock->suspend(400);
    const uint64_t before = rig.actor->posts();
    ASSERT_TRUE(login.prepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return rig.actor->posts() > before; }));
    rig.actor->runPending();

    rig.actor->advance(0.99);
    EXPECT_EQ(rig.factory.store->activePairingToken()->token, first);
    rig.actor->advance(0.01);
    rig.expectRenewedCode(first);
}

}  // namespace
}  // namespace tavlin
