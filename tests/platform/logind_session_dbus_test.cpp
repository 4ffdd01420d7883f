// The login manager's session state through the stand-in login manager on the private bus of
// scripts/test-env.sh.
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
#include "tests/support/scoped_env.h"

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

using LogindSessionTest = LoginBusTest;

TEST_F(LogindSessionTest, WithoutALoginManagerTheScreenCountsAsUnlocked) {
    LogindSession session(address);
    EXPECT_FALSE(session.available());
    EXPECT_FALSE(session.isScreenLocked());
    EXPECT_FALSE(session.isSecureInputEnabled());
}

TEST_F(LogindSessionTest, ALockAndAnUnlockAreEachReportedOnce) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    LogindSession session(address);
    ASSERT_TRUE(session.available());
    EXPECT_FALSE(session.isScreenLocked());
    LockLog log;
    session.addLockObserver(log.callback());

    ASSERT_TRUE(standIn.setLocked(true));
    EXPECT_THAT(log.waitFor(1), ElementsAre(true));
    EXPECT_TRUE(session.isScreenLocked());
    EXPECT_FALSE(session.isSecureInputEnabled());
    // The engine's lanes are threads Qt does not know.
    bool lockedOnLane = false;
    std::thread([&] { lockedOnLane = session.isScreenLocked(); }).join();
    EXPECT_TRUE(lockedOnLane);

    // The same state again is no change; the unlock behind it shows that nothing else came.
    ASSERT_TRUE(standIn.setLocked(true));
    ASSERT_TRUE(standIn.setLocked(false));
    EXPECT_THAT(log.waitFor(2), ElementsAre(true, false));
    EXPECT_FALSE(session.isScreenLocked());
}

TEST_F(LogindSessionTest, ASessionLockedAtTheStartReadsLocked) {
    Login1StandIn standIn({.sessionID = "seat0-7", .locked = true});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    ScopedEnv sessionID("XDG_SESSION_ID", "seat0-7");
    LogindSession session(address);
    ASSERT_TRUE(session.available());
    EXPECT_TRUE(session.isScreenLocked());
}

TEST_F(LogindSessionTest, ARemovedObserverHearsNothingMore) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    LogindSession session(address);
    LockLog removed, kept;
    const auto id = session.addLockObserver(removed.callback());
    session.addLockObserver(kept.callback());
    session.removeLockObserver(id);
    session.removeLockObserver(id + 100);  // unknown ids are ignored

    ASSERT_TRUE(standIn.setLocked(true));
    EXPECT_THAT(kept.waitFor(1), ElementsAre(true));
    EXPECT_TRUE(removed.states().empty());
}

TEST_F(LogindSessionTest, TheEngineFollowsTheLockAndReportsItOnce) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    auto session = std::make_shared<LogindSession>(address);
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

    ASSERT_TRUE(standIn.setLocked(true));
    ASSERT_TRUE(standIn.setLocked(false));
    std::unique_lock lock(mutex);
    changed.wait_for(lock, std::chrono::seconds(20), [&] { return reports.size() >= 2; });
    // A lock reports secure input on; the unlock behind it shows that the lock came once.
    EXPECT_THAT(reports, ElementsAre(SessionSecurityState{false, true, true},
                                     SessionSecurityState{false, false, false}));
}

TEST_F(LogindSessionTest, APreLoginEngineNeitherAsksNorListens) {
    Login1StandIn standIn({});
    ASSERT_FALSE(standIn.error()) << *standIn.error();
    LockLog log;
    auto session = std::make_shared<LogindSession>(address);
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
