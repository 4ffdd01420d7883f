// The speaker bridge's control on the fake captures and a manual clock: starts, mute, stops, the lease,
// the idle stop, the permission probe and the fallback's generations.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <vector>

#include "TavlinMac/media/speaker/speaker_chunker.h"
#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "tests/media_speaker/speaker_test_fakes.h"
#include "tests/support/fake_system_audio_capture.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using Backend = WirelessSpeakerService::CaptureBackend;

// The phones whose requests the tests send.
const std::string phoneA = "phone-a";
const std::string phoneB = "phone-b";

struct SentFrame {
    uint32_t seq;
    uint8_t flags;
    size_t bytes;
    double at;  // monotonic seconds of the manual clock
};

class WirelessSpeakerBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        WirelessSpeakerBridge::Dependencies deps;
        deps.capture = capture;
        deps.fallback = fallback;
        deps.audioPower = power;
        deps.clock = clock;
        bridge = WirelessSpeakerBridge::make(deps);
        bridge->setOnStateChange([this](const WirelessSpeakerService::StatusSnapshot& s) {
            std::lock_guard lock(mutex);
            published.push_back(s);
        });
        bridge->setOnAudioFrame([this](uint32_t seq, uint32_t, uint8_t, uint8_t flags, std::span<const uint8_t> p) {
            std::lock_guard lock(mutex);
            frames.push_back({seq, flags, p.size(), clock->monotonic()});
        });
    }
    void TearDown() override {
        letGo();
        bridge.reset();
    }

    // From now on the first publication holds the control queue until letGo().
    void holdFirstPublication() {
        holding = false;
        let = false;
        release = {};
        released = release.get_future().share();
        bridge->setOnStateChange([this](const WirelessSpeakerService::StatusSnapshot& s) {
            {
                std::lock_guard lock(mutex);
                published.push_back(s);
            }
            if (!holding.exchange(true)) released.wait();
        });
    }
    void letGo() {
        if (!let.exchange(true)) release.set_value();
    }

    // A phone's control request, applied: the request itself returns before that.
    void control(bool active, bool muteHost) {
        bridge->applyControl(phoneA, active, muteHost, 0);
        bridge->settle();
    }

    void advance(double seconds) {
        clock->advance(seconds);
        bridge->settle();
    }
    // Moves the clock in steps that keep the client's lease alive.
    void advanceKeepingLease(double seconds) {
        while (seconds > 0) {
            const double step = std::min(seconds, 20.0);
            bridge->noteClientActivity();
            advance(step);
            seconds -= step;
        }
    }
    bool fallbackPrepareSoon() {
        return waitUntil([&] { return fallback->preparePending(); });
    }
    // `chunks` chunks of a constant level into the live tap, then the drain has run.
    void play(size_t chunks, float level) {
        std::vector<float> samples(chunks * 480, level);
        ASSERT_TRUE(capture->deliverInterleaved(samples, 2));
        bridge->settle();
    }
    size_t publishCount() {
        std::lock_guard lock(mutex);
        return published.size();
    }
    std::vector<SentFrame> sent() {
        std::lock_guard lock(mutex);
        return frames;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeSystemAudioCapture> capture = std::make_shared<FakeSystemAudioCapture>();
    std::shared_ptr<FakeFallbackCapture> fallback = std::make_shared<FakeFallbackCapture>();
    std::shared_ptr<OutputRunningStub> power = std::make_shared<OutputRunningStub>();
    std::shared_ptr<WirelessSpeakerBridge> bridge;
    std::mutex mutex;
    std::vector<WirelessSpeakerService::StatusSnapshot> published;
    std::vector<SentFrame> frames;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> holding{false};
    std::atomic<bool> let{false};
};

TEST_F(WirelessSpeakerBridgeTest, StartsOnTheTapAndStreamsChunksFromSequenceOne) {
    const auto status = bridge->startAsync(true, phoneA);
    EXPECT_TRUE(status.active);
    EXPECT_TRUE(status.muteHost);
    EXPECT_EQ(status.backend, Backend::coreAudioProcessTap);
    EXPECT_EQ(status.sampleRate, 48000);
    EXPECT_EQ(status.channels, 2);
    EXPECT_EQ(capture->lines(), std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=1"});
    EXPECT_EQ(publishCount(), 1u);
    play(3, 0.5f);
    const auto out = sent();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].seq, 1u);
    EXPECT_EQ(out[0].flags, speakerFlagHostMuted);
    EXPECT_EQ(out[0].bytes, 960u);
}

TEST_F(WirelessSpeakerBridgeTest, ActiveRequestWithTheMuteInForceOnlyRenewsTheLease) {
    control(true, false);
    ASSERT_TRUE(bridge->isActive());
    const size_t before = publishCount();
    advance(20);
    control(true, false);
    EXPECT_EQ(publishCount(), before);
    advance(20);
    EXPECT_TRUE(bridge->isActive());
    advance(10.5);
    EXPECT_FALSE(bridge->isActive());
}

TEST_F(WirelessSpeakerBridgeTest, RequestsThatComeWhileOneIsAppliedCollapseToTheNewest) {
    // The first request's publication holds the control queue until the test lets it go.
    holdFirstPublication();
    bridge->applyControl(phoneA, true, false, 0);
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    // Every request returns while the queue is held; the lease is renewed by each at once.
    for (int i = 0; i < 200; ++i) {
        clock->advance(0.1);
        bridge->applyControl(phoneA, true, i % 2 == 0, 0);
    }
    bridge->applyControl(phoneA, true, true, 0);
    letGo();
    bridge->settle();
    // Of the two hundred and one, only the newest was applied: one rebuild with the host muted.
    EXPECT_EQ(capture->lines(),
              (std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=0", "RETARGET mute=1",
                                        "TEARDOWN Corvane Wireless Speaker Tap",
                                        "START Corvane Wireless Speaker Tap mute=1"}));
    EXPECT_EQ(publishCount(), 2u);
    EXPECT_TRUE(bridge->statusSnapshot().muteHost);
    // 20 s have passed since the first request, but only 0.1 s since the last renewal.
    advance(29.5);
    EXPECT_TRUE(bridge->isActive());
    // A stop that comes last wins the same way.
    bridge->applyControl(phoneA, true, false, 0);
    bridge->applyControl(phoneA, false, false, 0);
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());
}

// A phone's going away takes the packets' way: it returns while the control queue is busy, replaces the
// start of that phone still waiting there, and stops what runs. A later request (another phone's) wins over
// it in turn, and a stop that comes last stays the last.
TEST_F(WirelessSpeakerBridgeTest, TheDisconnectStopReplacesAStartNotYetApplied) {
    holdFirstPublication();
    bridge->applyControl(phoneA, true, false, 0);
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    bridge->applyControl(phoneA, true, true, 0);
    bridge->handleClientDisconnected(phoneA);
    letGo();
    bridge->settle();
    EXPECT_EQ(capture->lines(), (std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=0",
                                                          "TEARDOWN Corvane Wireless Speaker Tap"}));
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(published.size(), 2u);
        EXPECT_TRUE(published[0].active);
        EXPECT_FALSE(published[1].active);
        EXPECT_FALSE(published[1].lastError);
    }

    // Gone while idle: nothing runs, nothing is published, but a fallback start on its way is superseded.
    capture->setAvailable(false);
    control(true, false);
    ASSERT_TRUE(fallback->preparePending());
    const size_t before = publishCount();
    bridge->handleClientDisconnected(phoneA);
    bridge->settle();
    EXPECT_EQ(publishCount(), before);
    fallback->completePrepare();
    bridge->settle();
    EXPECT_FALSE(fallback->startPending());
    EXPECT_FALSE(bridge->isActive());

    // Gone once the fallback stream was opened but before its start completed: the stream stops too.
    control(true, false);
    fallback->completePrepare();
    ASSERT_TRUE(waitUntil([&] { return fallback->startPending(); }));
    bridge->handleClientDisconnected(phoneA);
    bridge->settle();
    fallback->completeStart();
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());
    EXPECT_EQ(fallback->lines().back(), "STOPPED");
    capture->setAvailable(true);

    // The newest wins either way.
    bridge->handleClientDisconnected(phoneA);
    bridge->applyControl(phoneA, true, false, 0);
    bridge->settle();
    EXPECT_TRUE(bridge->isActive());
    bridge->applyControl(phoneA, true, true, 0);
    bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());
}

// Two phones: the one that goes away neither cancels the other's start that came just before its going
// away nor stops the stream that the other has taken over since. Only the phone whose stream it is, or
// the last phone leaving (no phone named), stops it; a start over the route belongs to its phone too.
TEST_F(WirelessSpeakerBridgeTest, APhonesDisconnectLeavesAnotherPhonesStart) {
    const std::vector<std::string> muteRebuilt = {"START Corvane Wireless Speaker Tap mute=0", "RETARGET mute=1",
                                                  "TEARDOWN Corvane Wireless Speaker Tap",
                                                  "START Corvane Wireless Speaker Tap mute=1"};
    holdFirstPublication();
    bridge->applyControl(phoneA, true, false, 0);
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    bridge->applyControl(phoneB, true, true, 0);
    bridge->handleClientDisconnected(phoneA);
    letGo();
    bridge->settle();
    // B's start was applied to the running stream: the host is muted for B, nothing was stopped.
    EXPECT_EQ(capture->lines(), muteRebuilt);
    EXPECT_TRUE(bridge->isActive());
    EXPECT_TRUE(bridge->statusSnapshot().muteHost);

    // A's going away reported after B's start was applied stops nothing either; B's own does.
    bridge->handleClientDisconnected(phoneA);
    bridge->settle();
    EXPECT_TRUE(bridge->isActive());
    bridge->handleClientDisconnected(phoneB);
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());

    struct Case {
        const char* what;
        std::string leaving;
        bool stopsRouteStart;      // B started over the route
        bool cancelsPendingStart;  // A's stream runs, B's start waits behind it
    };
    for (const Case& c : {Case{"another phone", phoneA, false, false}, Case{"the phone itself", phoneB, true, true},
                          Case{"the last phone, unnamed", "", true, true}}) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(bridge->startAsync(false, phoneB).active);
        bridge->handleClientDisconnected(c.leaving);
        bridge->settle();
        EXPECT_EQ(bridge->isActive(), !c.stopsRouteStart);
        bridge->stop(WirelessSpeakerService::StopReason::userRequested);

        const size_t before = capture->lines().size();
        holdFirstPublication();
        bridge->applyControl(phoneA, true, false, 0);
        ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
        bridge->applyControl(phoneB, true, true, 0);
        bridge->handleClientDisconnected(c.leaving);
        letGo();
        bridge->settle();
        const auto lines = capture->lines();
        const std::vector<std::string> applied(lines.begin() + before, lines.end());
        if (!c.cancelsPendingStart) {
            EXPECT_EQ(applied, muteRebuilt);
            EXPECT_TRUE(bridge->isActive());
        } else if (c.leaving.empty()) {
            // Nobody is left: A's stream stops as well.
            EXPECT_EQ(applied, (std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=0",
                                                         "TEARDOWN Corvane Wireless Speaker Tap"}));
            EXPECT_FALSE(bridge->isActive());
        } else {
            // B's start went with B; A's stream goes on unmuted.
            EXPECT_EQ(applied, std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=0"});
            EXPECT_TRUE(bridge->isActive());
        }
        bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    }

    // Two phones gone one after the other while the queue is busy: the stream of the first stops too.
    holdFirstPublication();
    bridge->applyControl(phoneA, true, false, 0);
    ASSERT_TRUE(waitUntil([&] { return holding.load(); }));
    bridge->handleClientDisconnected(phoneA);
    bridge->handleClientDisconnected(phoneB);
    letGo();
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());
}

TEST_F(WirelessSpeakerBridgeTest, MuteChangeTheTapRefusesRebuildsIt) {
    control(true, false);
    control(true, true);
    const auto status = bridge->statusSnapshot();
    EXPECT_TRUE(status.active);
    EXPECT_TRUE(status.muteHost);
    EXPECT_EQ(capture->lines(),
              (std::vector<std::string>{"START Corvane Wireless Speaker Tap mute=0", "RETARGET mute=1",
                                        "TEARDOWN Corvane Wireless Speaker Tap",
                                        "START Corvane Wireless Speaker Tap mute=1"}));
    EXPECT_EQ(capture->liveTaps(), 1u);
    // A failed rebuild leaves the stream off with its text.
    capture->setStartFailure("Connection refused");
    control(true, false);
    const auto failed = bridge->statusSnapshot();
    EXPECT_FALSE(failed.active);
    EXPECT_EQ(failed.lastError, "Failed to update host mute state");
}

TEST_F(WirelessSpeakerBridgeTest, MuteOnTheFallbackShowsFalseWhileActiveAndTheRequestWhileIdle) {
    capture->setAvailable(false);
    control(true, false);
    fallback->completePrepare();
    bridge->settle();
    fallback->completeStart();
    bridge->settle();
    ASSERT_TRUE(bridge->isActive());
    EXPECT_EQ(bridge->statusSnapshot().backend, Backend::screenCaptureKit);
    control(true, true);
    EXPECT_FALSE(bridge->statusSnapshot().muteHost);
    // The fallback does not follow the default output.
    capture->sendOutputEvent(SystemAudioCapture::OutputEvent::defaultChanged);
    bridge->settle();
    EXPECT_TRUE(capture->lines().empty());
    EXPECT_TRUE(bridge->isActive());
    bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    EXPECT_TRUE(bridge->statusSnapshot().muteHost);
    EXPECT_EQ(fallback->lines(), (std::vector<std::string>{"PREPARE", "STARTED", "STOPPED"}));
}

TEST_F(WirelessSpeakerBridgeTest, StopWhileIdleAdvancesTheGenerationAndPublishes) {
    const uint64_t generation = bridge->streamGeneration();
    bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    EXPECT_EQ(bridge->streamGeneration(), generation + 1);
    EXPECT_EQ(publishCount(), 1u);
}

TEST_F(WirelessSpeakerBridgeTest, ProbeMarksAMissingPermissionOnceWithTwoFlaggedFrames) {
    control(true, false);
    // Not before 1.5 s, and never while the output is idle.
    advance(1.0);
    EXPECT_FALSE(bridge->statusSnapshotCheckingPermission().permissionRequired);
    advance(1.0);
    EXPECT_FALSE(bridge->statusSnapshot().permissionRequired);
    power->running = true;
    const size_t before = publishCount();
    const auto status = bridge->statusSnapshotCheckingPermission();
    EXPECT_TRUE(status.permissionRequired);
    EXPECT_EQ(status.lastError, WirelessSpeakerBridge::permissionText);
    EXPECT_EQ(publishCount(), before + 1);
    // The first frame goes out on the drain queue: let it go before the clock moves on.
    bridge->settle();
    advance(0.035);
    auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].flags, speakerFlagKeepalive | speakerFlagPermissionMissing);
    EXPECT_EQ(out[1].flags, speakerFlagKeepalive | speakerFlagPermissionMissing);
    EXPECT_NEAR(out[1].at - out[0].at, 0.035, 1e-9);
    // Once only.
    advance(0.5);
    bridge->statusSnapshotCheckingPermission();
    EXPECT_EQ(publishCount(), before + 1);
    // The first audible chunk clears it and publishes.
    play(1, 0.5f);
    EXPECT_FALSE(bridge->statusSnapshot().permissionRequired);
    EXPECT_FALSE(bridge->statusSnapshot().lastError);
    EXPECT_EQ(publishCount(), before + 2);
    // A ring that has seen sound keeps the probe quiet.
    power->running = true;
    advance(0.5);
    EXPECT_FALSE(bridge->statusSnapshot().permissionRequired);
}

TEST_F(WirelessSpeakerBridgeTest, LeaseExpiryKeepsTheLastError) {
    power->running = true;
    control(true, false);
    advance(2.0);
    ASSERT_EQ(bridge->statusSnapshot().lastError, WirelessSpeakerBridge::permissionText);
    advance(28.0);
    const auto status = bridge->statusSnapshot();
    EXPECT_FALSE(status.active);
    EXPECT_EQ(status.lastError, WirelessSpeakerBridge::permissionText);
}

TEST_F(WirelessSpeakerBridgeTest, IdleStopNeedsTheGateAndTenMinutes) {
    control(true, false);
    // Audible: ten minutes pass without a stop.
    play(1, 0.5f);
    advanceKeepingLease(700);
    ASSERT_TRUE(bridge->isActive());
    play(1, 0.5f);
    // Silence that closes the gate, then ten minutes of it.
    play(45, 0.0f);
    EXPECT_TRUE(bridge->statusSnapshot().isSilenceGated);
    advanceKeepingLease(599);
    EXPECT_TRUE(bridge->isActive());
    advanceKeepingLease(1.5);
    EXPECT_FALSE(bridge->isActive());
}

TEST_F(WirelessSpeakerBridgeTest, StopDuringTheFallbacksFetchLeavesItIdleWithoutError) {
    capture->setAvailable(false);
    control(true, false);
    ASSERT_TRUE(fallback->preparePending());
    bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    fallback->completePrepare();
    bridge->settle();
    const auto status = bridge->statusSnapshot();
    EXPECT_FALSE(status.active);
    EXPECT_FALSE(status.lastError);
    EXPECT_EQ(fallback->lines(), (std::vector<std::string>{"PREPARE", "STOPPED"}));
}

TEST_F(WirelessSpeakerBridgeTest, LateStartCompletionIsIgnored) {
    capture->setAvailable(false);
    control(true, false);
    fallback->completePrepare();
    bridge->settle();
    ASSERT_TRUE(fallback->startPending());
    bridge->stop(WirelessSpeakerService::StopReason::userRequested);
    fallback->completeStart();
    bridge->settle();
    EXPECT_FALSE(bridge->isActive());
    EXPECT_EQ(bridge->statusSnapshot().backend, Backend::none);
}

TEST_F(WirelessSpeakerBridgeTest, DeclinedFallbackGivesTheFlagTheTextAndTwoFrames) {
    capture->setAvailable(false);
    control(true, false);
    fallback->completePrepare(SystemAudioFallbackCapture::Failure{"The user declined TCCs", true});
    bridge->settle();
    const auto status = bridge->statusSnapshot();
    EXPECT_FALSE(status.active);
    EXPECT_TRUE(status.permissionRequired);
    EXPECT_EQ(status.lastError, "The user declined TCCs");
    advance(0.035);
    const auto out = sent();
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].flags, speakerFlagKeepalive | speakerFlagPermissionMissing);
    EXPECT_NEAR(out[1].at - out[0].at, 0.035, 1e-9);
}

TEST_F(WirelessSpeakerBridgeTest, NoSoundServerGivesItsTextFromBothCaptures) {
    capture->setStartFailure("Connection refused");
    auto answer = std::async(std::launch::async, [&] { return bridge->startAsync(false, phoneA); });
    ASSERT_TRUE(fallbackPrepareSoon());
    fallback->completePrepare(SystemAudioFallbackCapture::Failure{"Connection refused", false});
    const auto status = answer.get();
    EXPECT_FALSE(status.active);
    EXPECT_EQ(status.lastError, "Connection refused");
    EXPECT_FALSE(status.permissionRequired);
    EXPECT_EQ(status.sampleRate, 48000);
    EXPECT_EQ(status.channels, 2);
    EXPECT_TRUE(status.supported);
}

TEST_F(WirelessSpeakerBridgeTest, DefaultOutputChangeRebuildsOnlyAStreamingTap) {
    capture->sendOutputEvent(SystemAudioCapture::OutputEvent::defaultChanged);
    bridge->settle();
    EXPECT_TRUE(capture->lines().empty());
    control(true, false);
    play(2, 0.5f);
    capture->sendOutputEvent(SystemAudioCapture::OutputEvent::runningChanged);
    bridge->settle();
    EXPECT_EQ(capture->lines().size(), 1u);
    capture->sendOutputEvent(SystemAudioCapture::OutputEvent::defaultChanged);
    bridge->settle();
    EXPECT_EQ(capture->lines().size(), 3u);
    EXPECT_TRUE(bridge->isActive());
    play(1, 0.5f);
    EXPECT_EQ(sent().back().seq, 1u);
}

}  // namespace
}  // namespace tavlin
