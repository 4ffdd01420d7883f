// Locking and sleeping through the stand-in login manager and the stand-in screen saver on the private
// bus of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "base/clock.h"
#include "platform/dbus/logind_power.h"
#include "platform/dbus/logind_session.h"
#include "tests/support/login1/login_bus_test.h"
#include "tests/support/login1/screen_saver_stand_in.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

class LogindPowerTest : public LoginBusTest {
  protected:
    // The session a lock waits for: the login manager and the screen saver on the private bus. Made
    // after the stand-ins, as it looks for its session once.
    std::shared_ptr<LogindSession> session() {
        return std::make_shared<LogindSession>(LogindSession::Options{address, address});
    }
    std::shared_ptr<LogindPower> power(std::shared_ptr<Session> confirming = nullptr) {
        return std::make_shared<LogindPower>(LogindPower::Options{
            .busAddress = address, .name = {}, .session = std::move(confirming), .clock = clock});
    }

    // The lock on a thread of its own while the wait's time passes.
    template <class Work>
    auto whileTimePasses(Work work) {
        auto done = std::async(std::launch::async, std::move(work));
        while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) clock->advance(0.1);
        return done.get();
    }

    // The lock on a thread of its own while the clock stands still, so that only a lock can end its
    // wait. One that has not ended after a generous bound fails the test and is freed by the clock.
    template <class Work>
    auto whileTheClockStands(Work work) {
        auto done = std::async(std::launch::async, std::move(work));
        if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "only the clock ended the wait for the lock";
            while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) clock->advance(1);
        }
        return done.get();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(LogindPowerTest, WithNoLockerALockIsNotOkButSleepIs) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    PlatformSystemAudioPowerService service(power(session()));

    const PowerActionOutcome locked = whileTimePasses([&] { return service.perform(PowerAction::lock); });
    EXPECT_FALSE(locked.success);
    EXPECT_EQ(locked.error, "no screen locker");
    // The request went out: the login manager had nobody to hand it to.
    EXPECT_TRUE(standIn.expectCall("Lock"));

    const PowerActionOutcome slept = service.perform(PowerAction::sleep);
    EXPECT_TRUE(slept.success);
    EXPECT_FALSE(slept.error);
    // Nobody may be there to answer a password prompt.
    EXPECT_TRUE(standIn.expectCall("Suspend false"));
}

TEST_F(LogindPowerTest, ALockIsOkOnceALockerSetsLockedHint) {
    Login1StandIn standIn({.locker = true});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    PlatformSystemAudioPowerService service(power(session()));

    const PowerActionOutcome locked = whileTheClockStands([&] { return service.perform(PowerAction::lock); });
    EXPECT_TRUE(locked.success);
    EXPECT_FALSE(locked.error);
    EXPECT_TRUE(standIn.expectCall("Lock"));
}

TEST_F(LogindPowerTest, ALockIsOkOnceTheScreenSaverTurnsActive) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    ScreenSaverStandIn saver({});
    ASSERT_FALSE(saver.error()) << *saver.error();
    auto backend = power(session());

    const PowerActionResult result = whileTheClockStands([&] {
        auto lock = std::async(std::launch::async, [&] { return backend->lockScreen(); });
        // A locker that never sets LockedHint shows its screen after the request.
        EXPECT_TRUE(standIn.expectCall("Lock"));
        EXPECT_TRUE(saver.setActive(true));
        return lock.get();
    });
    EXPECT_EQ(result, (PowerActionResult{true, std::nullopt}));
}

TEST_F(LogindPowerTest, TheSessionIsFoundByItsIdentifier) {
    Login1StandIn standIn({.sessionID = "seat0-4", .locker = true});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    ScopedEnv sessionID("XDG_SESSION_ID", "seat0-4");
    auto backend = power(session());
    EXPECT_EQ(whileTheClockStands([&] { return backend->lockScreen(); }), (PowerActionResult{true, std::nullopt}));
    EXPECT_TRUE(standIn.expectCall("Lock"));
}

TEST_F(LogindPowerTest, ARefusalIsNotOk) {
    Login1StandIn standIn({.refuse = true});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    // A refused lock is not waited for.
    auto backend = power(session());
    for (const PowerActionResult& result :
         {whileTheClockStands([&] { return backend->lockScreen(); }), backend->sleep()}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "the login manager refused: Permission denied");
    }
    EXPECT_TRUE(standIn.expectCall("Lock"));
    EXPECT_TRUE(standIn.expectCall("Suspend false"));
}

TEST_F(LogindPowerTest, NoLoginManagerIsNotOk) {
    auto backend = power();
    for (const PowerActionResult& result : {backend->lockScreen(), backend->sleep()}) {
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.error, "no login manager is reachable");
    }
    LogindPower unreachable(LogindPower::Options{
        .busAddress = "unix:path=/nonexistent/tavlin-bus", .name = {}, .session = nullptr, .clock = nullptr});
    EXPECT_EQ(unreachable.sleep(), (PowerActionResult{false, "no login manager is reachable"}));
}

}  // namespace
}  // namespace tavlin
