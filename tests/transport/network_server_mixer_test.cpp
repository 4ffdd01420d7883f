// Mixer packets off the packet path: a flood of relative steps is applied without losing one, while the
// sound system is slow to answer, and the server keeps answering other phones meanwhile.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/http/http_engine.h"
#include "TavlinMac/transport/http/http_store_authenticator.h"
#include "TavlinMac/transport/http/http_upload.h"
#include "TavlinMac/transport/server/mixer_control_hand_off.h"
#include "TavlinMac/transport/server/network_server.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// A volume without the 0 … 1 bounds, so that every step that arrives shows, whose changes wait at a
// gate the test opens.
class GatedVolume final : public SystemAudioPowerService {
  public:
    std::string computerName() override { return "Test Mac"; }
    SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool>, bool) override {
        pass();
        std::lock_guard lock(mutex_);
        if (level) volume_ = *level;
        ++calls_;
        return {stateLocked(), std::nullopt};
    }
    SystemVolumeResult adjustVolume(double delta) override {
        pass();
        std::lock_guard lock(mutex_);
        volume_ += delta;
        ++calls_;
        return {stateLocked(), std::nullopt};
    }
    SystemVolumeState volumeState() override {
        std::lock_guard lock(mutex_);
        return stateLocked();
    }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return AudioDeviceID(1); }
    bool setMute(AudioDeviceID, bool) override { return true; }
    bool postMediaKey(int, int) override { return false; }

    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    bool waiting() {
        std::lock_guard lock(mutex_);
        return waiting_;
    }
    double volume() {
        std::lock_guard lock(mutex_);
        return volume_;
    }
    int calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

  private:
    void pass() {
        std::unique_lock lock(mutex_);
        waiting_ = true;
        opened_.wait(lock, [&] { return open_; });
    }
    SystemVolumeState stateLocked() const { return {int(volume_ * 100), volume_, false}; }

    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
    bool waiting_ = false;
    double volume_ = 0.25;
    int calls_ = 0;
};

class NetworkServerMixerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto services = fakes.services();
        services.systemAudioPowerService = volume;
        server = NetworkServer::create(services, uploads.path());
        HttpEngineDependencies dependencies;
        dependencies.authenticator = std::make_shared<DeviceStoreAuthenticator>(fakes.deviceStore);
        dependencies.router = router;
        dependencies.host = server->httpEngineHost();
        dependencies.cameraSink = std::make_shared<RecordingCameraSink>();
        dependencies.streamHandlers = server->streamTransferHandlers();
        HttpEngineSettings settings;
        settings.localLoopbackToken = server->localLoopbackToken();
        server->setHttpEngine(std::make_shared<HttpConnectionEngine>(dependencies, settings));
        ASSERT_TRUE(server->start(0, 0, false).ok());
    }
    void TearDown() override {
        volume->open();
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
    }

    TempDir uploads;
    FakeNetworkServices fakes;
    std::shared_ptr<GatedVolume> volume = std::make_shared<GatedVolume>();
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<NetworkServer> server;
};

TEST_F(NetworkServerMixerTest, AFloodOfStepsAddsUpWhileAnotherPhoneIsAnswered) {
    SimulatedPhone mixer("phone-mixer");
    ASSERT_TRUE(mixer.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(mixer.connectUDP(server->udpPort()));
    SimulatedPhone other("phone-other");
    ASSERT_TRUE(other.pairWith(*fakes.deviceStore, Clock::system()->now()));
    ASSERT_TRUE(other.connect(server->tcpPort()));

    for (int i = 0; i < 200; ++i) ASSERT_TRUE(mixer.sendPacket(CVPacket::mixerControl{CVMixerRail::volume, 1, -1}));
    // The first step waits for the sound system, which does not answer yet...
    ASSERT_TRUE(waitUntil([&] { return volume->waiting(); }));
    // ...and the other phone's signed ping is answered all the same.
    const auto ping = other.request("GET", "/api/v2/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);
    volume->open();
    ASSERT_TRUE(waitUntil([&] { return std::abs(volume->volume() - (0.25 + 200 * 0.0625)) < 1e-9; }));
    // Coalesced: far fewer changes than packets, and none lost.
    EXPECT_LT(volume->calls(), 200);
}

TEST(MixerControlHandOffTest, PendingPacketsCoalescePerRail) {
    using Pending = MixerControlHandOff::Pending;
    struct Packet {
        CVMixerRail rail;
        int8_t steps;
        float scalar;
    };
    struct Case {
        const char* name;
        std::vector<Packet> packets;
        std::vector<std::pair<CVMixerRail, Pending>> applied;
    };
    const auto v = CVMixerRail::volume;
    const auto b = CVMixerRail::brightness;
    const std::vector<Case> cases = {
        {"steps add up", {{v, 1, -1}, {v, 3, -1}, {v, -1, 2}}, {{v, {std::nullopt, 0, 3}}}},
        {"a level replaces what is pending", {{v, 5, -1}, {v, 0, 0.5f}}, {{v, {0.5f, 0, 0}}}},
        {"steps after a level follow it", {{v, 0, 0.5f}, {v, 2, -1}, {v, 1, -1}}, {{v, {0.5f, 0, 3}}}},
        {"each rail on its own", {{b, -2, -1}, {v, 1, -1}, {b, 4, 0.75f}}, {{v, {std::nullopt, 0, 1}}, {b, {0.75f, 4, 0}}}},
        {"the sum is held at its bound",
         std::vector<Packet>(40, Packet{v, 127, -1}),
         {{v, {std::nullopt, 0, MixerControlHandOff::maxPendingSteps}}}},
    };
    for (const Case& c : cases) {
        std::mutex mutex;
        std::condition_variable changed;
        bool held = true;
        bool holding = false;
        std::vector<std::pair<CVMixerRail, Pending>> applied;
        MixerControlHandOff handOff([&](CVMixerRail rail, const Pending& pending) {
            std::unique_lock lock(mutex);
            if (held) {
                // The first application holds the queue while the case's packets arrive.
                holding = true;
                changed.notify_all();
                changed.wait(lock, [&] { return !held; });
                return;
            }
            applied.emplace_back(rail, pending);
        });
        handOff.submit(CVMixerRail::volume, 0, -1);
        {
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return holding; });
        }
        for (const Packet& p : c.packets) handOff.submit(p.rail, p.steps, p.scalar);
        {
            std::lock_guard lock(mutex);
            held = false;
        }
        changed.notify_all();
        handOff.drain();
        std::lock_guard lock(mutex);
        EXPECT_EQ(applied, c.applied) << c.name;
    }
}

}  // namespace
}  // namespace tavlin
