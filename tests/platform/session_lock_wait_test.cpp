// The wait for a session to report its screen locked after a lock request.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "base/clock.h"
#include "platform/session.h"
#include "tests/support/fake_session.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class LockWaitTest : public ::testing::Test {
  protected:
    // The wait on a thread of its own, so the test can lock the session or move the clock meanwhile.
    std::future<bool> startWait(std::shared_ptr<Clock> on) {
        return std::async(std::launch::async, [this, on] { return waitUntilScreenLocked(session, *on, 2.0, 0.25); });
    }

    // The wait's answer. One that has not come after a generous bound fails the test and is freed by
    // moving the clock past its end.
    bool answerOf(std::future<bool>& waited) {
        if (waited.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "the wait did not end";
            while (waited.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) clock->advance(1);
        }
        return waited.get();
    }

    FakeSession session;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
};

TEST_F(LockWaitTest, ALockedSessionAnswersAtOnce) {
    session.setLockedSilently(true);
    auto waited = startWait(clock);
    EXPECT_TRUE(answerOf(waited));
    EXPECT_EQ(session.lockQueries(), 1);
    EXPECT_EQ(session.observerCount(), 0u);
}

TEST_F(LockWaitTest, ALockReportEndsTheWaitWithoutWaitingForTheClock) {
    // The program's clock too: a report does not wait for the next look.
    for (const std::shared_ptr<Clock>& on : {std::shared_ptr<Clock>(clock), Clock::system()}) {
        session.setLocked(false);
        auto waited = startWait(on);
        ASSERT_TRUE(waitUntil([&] { return session.observerCount() == 1; }));
        session.setLocked(true);
        EXPECT_TRUE(answerOf(waited));
        EXPECT_EQ(session.observerCount(), 0u);
    }
}

TEST_F(LockWaitTest, ALockNobodyReportsIsSeenAtTheNextLook) {
    auto waited = startWait(clock);
    ASSERT_TRUE(waitUntil([&] { return session.lockQueries() == 1; }));
    session.setLockedSilently(true);
    clock->advance(0.25);
    EXPECT_TRUE(answerOf(waited));
    EXPECT_EQ(session.lockQueries(), 2);
}

TEST_F(LockWaitTest, NoLockIsFalseOnceTheTimeIsUpAndNotBefore) {
    auto waited = startWait(clock);
    // One look at once and one each quarter second, the last at the end of the two seconds.
    for (int look = 1; look <= 8; ++look) {
        ASSERT_TRUE(waitUntil([&] { return session.lockQueries() == look; }));
        EXPECT_NE(waited.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "look " << look;
        clock->advance(0.25);
    }
    EXPECT_FALSE(answerOf(waited));
    EXPECT_EQ(session.lockQueries(), 9);
    EXPECT_EQ(session.observerCount(), 0u);
}

}  // namespace
}  // namespace tavlin
