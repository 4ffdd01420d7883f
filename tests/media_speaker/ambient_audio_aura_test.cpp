// The aura on the fake capture and a manual clock: when it runs, what it sends, and when it stops.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "tests/media_speaker/speaker_test_fakes.h"
#include "tests/support/fake_system_audio_capture.h"

namespace tavlin {
namespace {

struct AuraUpdate {
    bool active;
    int bass;
    int mid;
    bool operator==(const AuraUpdate&) const = default;
};

class AmbientAudioAuraTest : public ::testing::Test {
  protected:
    void SetUp() override {
        AmbientAudioAura::Dependencies deps;
        deps.capture = capture;
        deps.audioPower = power;
        deps.mic = mic;
        deps.camera = camera;
        deps.clock = clock;
        aura = AmbientAudioAura::make(deps);
        aura->setOnAuraUpdate([this](bool active, uint8_t bass, uint8_t mid) {
            std::lock_guard lock(mutex);
            updates.push_back({active, bass, mid});
        });
        power->running = true;
    }
    void TearDown() override { aura.reset(); }

    void tick(int count = 1) {
        for (int i = 0; i < count; ++i) {
            clock->advance(0.066);
            aura->settle();
        }
    }
    std::vector<AuraUpdate> taken() {
        std::lock_guard lock(mutex);
        std::vector<AuraUpdate> out;
        out.swap(updates);
        return out;
    }
    void turnOn() {
        aura->setEnabled(true);
        aura->setHasConnectedClients(true);
        aura->settle();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeSystemAudioCapture> capture = std::make_shared<FakeSystemAudioCapture>();
    std::shared_ptr<OutputRunningStub> power = std::make_shared<OutputRunningStub>();
    std::shared_ptr<DemandFlagMic> mic = std::make_shared<DemandFlagMic>();
    std::shared_ptr<StreamingFlagCamera> camera = std::make_shared<StreamingFlagCamera>();
    std::shared_ptr<AmbientAudioAura> aura;
    std::mutex mutex;
    std::vector<AuraUpdate> updates;
};

TEST_F(AmbientAudioAuraTest, StartsOnlyOnceAPhoneIsConnected) {
    aura->setEnabled(true);
    aura->settle();
    tick(3);
    EXPECT_TRUE(capture->lines().empty());
    EXPECT_TRUE(taken().empty());
    aura->setHasConnectedClients(true);
    aura->settle();
    EXPECT_EQ(capture->lines(), std::vector<std::string>{"START Tavlin Ambient Aura Tap mute=0"});
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::realTap);
    tick(2);
    // Silence so far: level 0, but active.
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 3u);
    for (const AuraUpdate& u : sent) EXPECT_EQ(u, (AuraUpdate{true, 0, 0}));
}

TEST_F(AmbientAudioAuraTest, OutputStoppingSendsOneOffUpdate) {
    turnOn();
    tick(2);
    taken();
    power->running = false;
    tick(3);
    EXPECT_EQ(taken(), std::vector<AuraUpdate>{(AuraUpdate{false, 0, 0})});
    EXPECT_EQ(capture->liveTaps(), 0u);
    // Playing again: the output's event brings it back.
    power->running = true;
    capture->sendOutputEvent(SystemAudioCapture::OutputEvent::runningChanged);
    aura->settle();
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::realTap);
}

TEST_F(AmbientAudioAuraTest, MicrophoneOrCameraInUseStopsItWithinOneTick) {
    for (int which = 0; which < 2; ++which) {
        SCOPED_TRACE(which == 0 ? "microphone" : "camera");
        mic->demanded = false;
        camera->streaming = false;
        capture->sendOutputEvent(SystemAudioCapture::OutputEvent::runningChanged);
        turnOn();
        ASSERT_NE(aura->mode(), AmbientAudioAura::TapMode::stopped);
        taken();
        (which == 0 ? mic->demanded : camera->streaming) = true;
        tick(1);
        EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::stopped);
        EXPECT_EQ(taken(), std::vector<AuraUpdate>{(AuraUpdate{false, 0, 0})});
    }
}

TEST_F(AmbientAudioAuraTest, SilentTapGivesWayToTheSyntheticPatternAfterOnePointSixSeconds) {
    turnOn();
    // Ticks at 0, 0.066, ... 1.584 stay on the tap: 25 of them.
    tick(24);
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::realTap);
    taken();
    tick(1);
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::syntheticFallback);
    EXPECT_EQ(capture->liveTaps(), 0u);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    const double t = 0.066;
    const int bass = int((0.42 + 0.34 * std::sin(1.15 * t) + 0.14 * std::sin(2.45 * t + 0.8)) * 255);
    const int mid = int((0.5 + 0.42 * std::sin(0.42 * t + 1.2)) * 255);
    EXPECT_EQ(sent[0], (AuraUpdate{true, bass, mid}));
}

TEST_F(AmbientAudioAuraTest, MidEnvelopeRisesByATenthOfTheGapPerBuffer) {
    turnOn();
    taken();
    // A full-scale tone at the highest frequency: all mid, target 1.
    std::vector<float> samples(256);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = i % 2 ? -1.0f : 1.0f;
    capture->deliverInterleaved(samples, 1);
    tick(1);
    capture->deliverInterleaved(samples, 1);
    tick(1);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].mid, int(0.1 * 255));
    EXPECT_EQ(sent[1].mid, int(0.19 * 255));
    // Sound was heard: the tap stays well past 1.6 s.
    tick(40);
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::realTap);
}

TEST_F(AmbientAudioAuraTest, EnablingTwicePostsOneReevaluation) {
    power->running = false;
    aura->setHasConnectedClients(true);
    aura->settle();
    const int before = power->reads.load();
    aura->setEnabled(true);
    aura->setEnabled(true);
    aura->settle();
    EXPECT_EQ(power->reads.load(), before + 1);
}

TEST_F(AmbientAudioAuraTest, StopThenPhonesStaysOff) {
    turnOn();
    aura->stop();
    aura->settle();
    EXPECT_EQ(taken().back(), (AuraUpdate{false, 0, 0}));
    aura->setHasConnectedClients(true);
    aura->settle();
    tick(2);
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::stopped);
    EXPECT_TRUE(taken().empty());
}

TEST_F(AmbientAudioAuraTest, WithoutATapTheSyntheticPatternRunsAtOnce) {
    capture->setAvailable(false);
    turnOn();
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::syntheticFallback);
    const auto sent = taken();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_TRUE(sent[0].active);
    EXPECT_GT(sent[0].bass, 0);
}

}  // namespace
}  // namespace tavlin
