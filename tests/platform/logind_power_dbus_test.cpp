// Locking and sleeping through the stand-in login manager on the private bus of scripts/test-env.sh.
#include <gtest/gtest.h>

#include "TavlinMac/api/platform_system_audio_power_service.h"
#include "platform/dbus/logind_power.h"
#include "tests/support/login1/login_bus_test.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

class LogindPowerTest : public LoginBusTest {
  protected:
    LogindPower power() { return LogindPower(LogindPower::Options{.busAddress = address, .name = {}}); }
};

TEST_F(LogindPowerTest, LockAndSleepAreOkOnceTheLoginManagerTookThem) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    auto backend = std::make_shared<LogindPower>(LogindPower::Options{.busAddress = address, .name = {}});
    PlatformSystemAudioPowerService service(backend);

    const PowerActionOutcome locked = service.perform(PowerAction::lock);
    EXPECT_TRUE(locked.success);
    EXPECT_FALSE(locked.error);
    EXPECT_TRUE(standIn.expectCall("Lock"));

    const PowerActionOutcome slept = service.perform(PowerAction::sleep);
    EXPECT_TRUE(slept.success);
    EXPECT_FALSE(slept.error);
    // Nobody may be there to answer a password prompt.
    EXPECT_TRUE(standIn.expectCall("Suspend false"));
}

TEST_F(LogindPowerTest, TheSessionIsFoundByItsIdentifier) {
    Login1StandIn standIn({.sessionID = "seat0-4"});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    ScopedEnv sessionID("XDG_SESSION_ID", "seat0-4");
    EXPECT_EQ(power().lockScreen(), (PowerActionResult{true, std::nullopt}));
    EXPECT_TRUE(standIn.expectCall("Lock"));
}

TEST_F(LogindPowerTest, ARefusalIsNotOk) {
    Login1StandIn standIn({.refuse = true});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    for (const PowerActionResult& result : {power().lockScreen(), power().sleep()}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "the login manager refused: Permission denied");
    }
    EXPECT_TRUE(standIn.expectCall("Lock"));
    EXPECT_TRUE(standIn.expectCall("Suspend false"));
}

TEST_F(LogindPowerTest, NoLoginManagerIsNotOk) {
    for (const PowerActionResult& result : {power().lockScreen(), power().sleep()}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "no login manager is reachable");
    }
    LogindPower unreachable(
        LogindPower::Options{.busAddress = "unix:path=/nonexistent/tavlin-bus", .name = {}});
    EXPECT_EQ(unreachable.sleep(), (PowerActionResult{false, "no login manager is reachable"}));
}

}  // namespace
}  // namespace tavlin
