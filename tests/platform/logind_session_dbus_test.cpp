// The session's lock state through the stand-in login manager and the stand-in screen saver on the
// private bus of scripts/test-env.sh.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "TavlinMac/injection/injection_engine.h"
#include "platform/dbus/logind_session.h"
#include "tests/support/login1/login_bus_test.h"
#include "tests/support/login1/screen_saver_stand_in.h"
#include "tests/support/scoped_env.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;

// The states an observer was told, for waiting on.
class LockLog {
  public:
    Session::LockChangeCallback callback() {
        return [this](bool locked) {
            std::lock_guard lock(mutex_);
            states_.push_back(locked);
            changed_.notify_all();
        };
    }
    std::vector<bool> waitFor(size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(20), [&] { return states_.size() >= count; });
        return states_;
    }
    std::vector<bool> states() {
        std::lock_guard lock(mutex_);
        return states_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<bool> states_;
};

class LogindSessionTest : public LoginBusTest {
  protected:
    // The login manager and the screen saver are both looked for on the private bus.
    LogindSession::Options buses() const { return {address, address}; }
};

TEST_F(LogindSessionTest, WithNeitherServiceTheScreenCountsAsUnlocked) {
    LogindSession session(buses());
    EXPECT_FALSE(session.available());
    EXPECT_FALSE(session.isScreenLocked());
    EXPECT_FALSE(session.isSecureInputEnabled());
}

TEST_F(LogindSessionTest, EitherSourceLocksTheSessionAndEachChangeIsReportedOnce) {
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    ScreenSaverStandIn saver({});
    ASSERT_FALSE(saver.error()) << *saver.error();
    LogindSession session(buses());
    ASSERT_TRUE(session.available());
    EXPECT_FALSE(session.isScreenLocked());
    LockLog log;
    session.addLockObserver(log.callback());

    ASSERT_TRUE(login.setLocked(true));
    EXPECT_THAT(log.waitFor(1), ElementsAre(true));
    EXPECT_TRUE(session.isScreenLocked());
    EXPECT_FALSE(session.isSecureInputEnabled());
    // The engine's lanes are threads Qt does not know.
    bool lockedOnLane = false;
    std::thread([&] { lockedOnLane = session.isScreenLocked(); }).join();
    EXPECT_TRUE(lockedOnLane);
    // The same state again is no change; the unlock behind it shows that nothing else came.
    ASSERT_TRUE(login.setLocked(true));
    ASSERT_TRUE(login.setLocked(false));
    EXPECT_THAT(log.waitFor(2), ElementsAre(true, false));
    EXPECT_FALSE(session.isScreenLocked());

    // A locker that never sets LockedHint: its screen saver alone locks the session.
    ASSERT_TRUE(saver.setActive(true));
    EXPECT_THAT(log.waitFor(3), ElementsAre(true, false, true));
    EXPECT_TRUE(session.isScreenLocked());
    ASSERT_TRUE(saver.setActive(false));
    EXPECT_THAT(log.waitFor(4), ElementsAre(true, false, true, false));
    EXPECT_FALSE(session.isScreenLocked());

    // Both at once: the session stays locked until neither says so.
    ASSERT_TRUE(login.setLocked(true));
    EXPECT_THAT(log.waitFor(5), ElementsAre(true, false, true, false, true));
    ASSERT_TRUE(saver.setActive(true));
    ASSERT_TRUE(login.setLocked(false));
    EXPECT_TRUE(session.isScreenLocked());
    ASSERT_TRUE(saver.setActive(false));
    EXPECT_FALSE(session.isScreenLocked());
    ASSERT_TRUE(waitUntil([&] { return log.states().back() == false; }));
}

TEST_F(LogindSessionTest, ASessionLockedAtTheStartReadsLocked) {
    struct Case {
        const char* name;
        bool lockedHint;
        bool screenSaverActive;
    };
    for (const Case& c : {Case{"LockedHint", true, false}, Case{"screen saver", false, true}}) {
        SCOPED_TRACE(c.name);
        Login1StandIn login({.sessionID = "seat0-7", .locked = c.lockedHint});
        ASSERT_FALSE(login.error()) << *login.error();
        ScreenSaverStandIn saver({.active = c.screenSaverActive});
        ASSERT_FALSE(saver.error()) << *saver.error();
        ScopedEnv sessionID("XDG_SESSION_ID", "seat0-7");
        LogindSession session(buses());
        ASSERT_TRUE(session.available());
        EXPECT_TRUE(session.isScreenLocked());
    }
}

TEST_F(LogindSessionTest, AScreenSaverThatLeavesTheBusNoLongerLocks) {
    auto saver = std::make_unique<ScreenSaverStandIn>(ScreenSaverStandIn::Options{.active = true});
    ASSERT_FALSE(saver->error()) << *saver->error();
    LogindSession session(buses());
    ASSERT_TRUE(session.available());
    EXPECT_TRUE(session.isScreenLocked());
    LockLog log;
    session.addLockObserver(log.callback());

    saver->quit();
    EXPECT_THAT(log.waitFor(1), ElementsAre(false));
    EXPECT_FALSE(session.isScreenLocked());
    EXPECT_FALSE(session.available());

    // One that comes later is followed from its first answer.
    saver = std::make_unique<ScreenSaverStandIn>(ScreenSaverStandIn::Options{.active = true});
    ASSERT_FALSE(saver->error()) << *saver->error();
    EXPECT_THAT(log.waitFor(2), ElementsAre(false, true));
    EXPECT_TRUE(session.available());
    ASSERT_TRUE(saver->setActive(false));
    EXPECT_THAT(log.waitFor(3), ElementsAre(false, true, false));
}

TEST_F(LogindSessionTest, ARemovedObserverHearsNothingMore) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    LogindSession session(buses());
    LockLog removed, kept;
    const auto id = session.addLockObserver(removed.callback());
    session.addLockObserver(kept.callback());
    session.removeLockObserver(id);
    session.removeLockObserver(id + 100);  // unknown ids are ignored

    ASSERT_TRUE(standIn.setLocked(true));
    EXPECT_THAT(kept.waitFor(1), ElementsAre(true));
    EXPECT_TRUE(removed.states().empty());
}

TEST_F(LogindSessionTest, OnlyTheSleepSignalAfterAWakeIsReported) {
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    LogindSession session(buses());
    std::atomic<int> wakes{0}, removedWakes{0};
    session.addWakeObserver([&] { ++wakes; });
    session.removeWakeObserver(session.addWakeObserver([&] { ++removedWakes; }));
    LockLog log;
    session.addLockObserver(log.callback());

    ASSERT_TRUE(login.prepareForSleep(true));
    ASSERT_TRUE(login.prepareForSleep(false));
    ASSERT_TRUE(waitUntil([&] { return wakes == 1; }));
    // A sleep that begins is no wake: the lock change sent behind it shows that it was handled.
    ASSERT_TRUE(login.prepareForSleep(true));
    ASSERT_TRUE(login.setLocked(true));
    EXPECT_THAT(log.waitFor(1), ElementsAre(true));
    EXPECT_EQ(wakes, 1);
    EXPECT_EQ(removedWakes, 0);
}

TEST_F(LogindSessionTest, TheEngineFollowsEitherSourceAndReportsEachChangeOnce) {
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    ScreenSaverStandIn saver({});
    ASSERT_FALSE(saver.error()) << *saver.error();
    auto session = std::make_shared<LogindSession>(buses());
    InjectionEngine::Dependencies deps;
    deps.session = session;
    InjectionEngine engine(false, deps);
    EXPECT_EQ(engine.sessionSecurityState(), (SessionSecurityState{false, false, false}));
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<SessionSecurityState> reports;
    engine.setOnSessionSecurityChanged([&](const SessionSecurityState& state) {
        std::lock_guard lock(mutex);
        reports.push_back(state);
        changed.notify_all();
    });
    const auto waitForReports = [&](size_t count) {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= count; });
        return reports;
    };

    ASSERT_TRUE(login.setLocked(true));
    ASSERT_TRUE(login.setLocked(false));
    // A lock reports secure input on; the unlock behind it shows that the lock came once.
    const SessionSecurityState locked{false, true, true}, unlocked{false, false, false};
    EXPECT_THAT(waitForReports(2), ElementsAre(locked, unlocked));
    ASSERT_TRUE(saver.setActive(true));
    EXPECT_THAT(waitForReports(3), ElementsAre(locked, unlocked, locked));
    EXPECT_TRUE(engine.sessionSecurityState().isRestricted());
    ASSERT_TRUE(saver.setActive(false));
    EXPECT_THAT(waitForReports(4), ElementsAre(locked, unlocked, locked, unlocked));
    EXPECT_FALSE(engine.sessionSecurityState().isRestricted());
}

TEST_F(LogindSessionTest, APreLoginEngineNeitherAsksNorListens) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    LockLog log;
    auto session = std::make_shared<LogindSession>(buses());
    InjectionEngine::Dependencies deps;
    deps.session = session;
    InjectionEngine engine(true, deps);
    std::atomic<bool> called{false};
    engine.setOnSessionSecurityChanged([&](const SessionSecurityState&) { called = true; });
    EXPECT_EQ(engine.sessionSecurityState(), (SessionSecurityState{true, true, true}));

    // An observer of the test's own hears the lock, the engine's callback does not.
    session->addLockObserver(log.callback());
    ASSERT_TRUE(standIn.setLocked(true));
    EXPECT_THAT(log.waitFor(1), ElementsAre(true));
    EXPECT_FALSE(called);
}

}  // namespace
}  // namespace tavlin
