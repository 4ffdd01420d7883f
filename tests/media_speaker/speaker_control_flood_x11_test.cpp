// One phone floods the speaker with control packets that flip the host's muting, each a trip to the sound
// server, while a second phone moves the pointer: the packet path hands the requests on, so every move of
// the second phone reaches the X pointer, and the speaker ends in the state the last packet asked for.
// The sound server is a PulseAudio of the test's own; the pointer is the test display's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/media_speaker/speaker_test_fakes.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

struct PointerAt {
    int x = 0;
    int y = 0;
    bool operator==(const PointerAt&) const = default;
};

class SpeakerControlFloodX11Test : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        ASSERT_TRUE(display && *display) << "no X display: run under scripts/test-env.sh";
        query = XOpenDisplay(nullptr);
        ASSERT_TRUE(query);
        ASSERT_TRUE(sound.start());
        PulseThreadedConnection::Options options;
        options.server = sound.server();
        connection = std::make_unique<PulseThreadedConnection>(options);
        capture = std::make_shared<PulseSystemAudioCapture>(*connection);
        speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture),
                                               std::make_shared<OutputRunningStub>(),
                                               [](double rate) { return makeSwrResampler(rate); }});
        auto displays = std::make_shared<X11Displays>();
        auto poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());
        InjectionEngine::Dependencies dependencies;
        dependencies.poster = poster;
        dependencies.displays = displays;
        engine = std::make_shared<InjectionEngine>(false, std::move(dependencies));
        auto services = fakes.services();
        services.injectionEngine = engine;
        services.wirelessSpeakerService = speaker;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ASSERT_TRUE(server->start(0, 0, false).ok());
        for (auto* phone : {&speakerPhone, &pointerPhone}) {
            ASSERT_TRUE(phone->pairWith(*fakes.deviceStore, Clock::system()->now()));
            ASSERT_TRUE(phone->connectUDP(server->udpPort()));
        }
        XWarpPointer(query, None, DefaultRootWindow(query), 0, 0, 0, 0, 400, 300);
        XSync(query, False);
    }
    void TearDown() override {
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
        }
        server.reset();
        if (engine) engine->waitUntilIdle();
        speaker.reset();
        if (query) XCloseDisplay(query);
    }

    PointerAt pointer() {
        ::Window root = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned mask = 0;
        XQueryPointer(query, DefaultRootWindow(query), &root, &child, &x, &y, &wx, &wy, &mask);
        return {x, y};
    }

    // `packets` speaker requests flipping the muting, while the other phone moves the pointer back and
    // forth, each move seen on the X pointer before the next one goes; false when one never arrives.
    bool floodWhileMoving(int packets) {
        std::atomic<bool> flooding{true};
        std::atomic<size_t> moves{0};
        std::atomic<bool> moving{true};
        std::thread flood([&] {
            for (int i = 0; i < packets && moving.load(); ++i) {
                speakerPhone.sendPacket(CVPacket::speakerControl{true, i % 2 == 0, 0});
                // A few requests to each move the host has posted: the host's socket buffer then never
                // overflows and drops a move, however fast or slow the machine is.
                if (i % 8 == 7) {
                    const size_t seen = moves.load();
                    waitUntil([&] { return moves.load() > seen || !moving.load(); }, std::chrono::seconds(30));
                }
            }
            flooding = false;
        });
        bool arrived = true;
        PointerAt at = pointer();
        while (arrived && (flooding.load() || moves < 20)) {
            pointerPhone.sendPacket(CVPacket::move{(moves % 2 == 0) ? 4.0f : -4.0f, 0, 8});
            const PointerAt from = at;
            arrived = waitUntil([&] { return (at = pointer()) != from; }, std::chrono::seconds(30));
            if (arrived) ++moves;
        }
        moving = false;
        flood.join();
        EXPECT_TRUE(arrived) << "move " << moves.load() << " never reached the pointer";
        return arrived;
    }

    FakeNetworkServices fakes;
    TempDir soundDir;
    pulse_test::PrivateServer sound{soundDir.path().string()};
    std::unique_ptr<PulseThreadedConnection> connection;
    std::shared_ptr<PulseSystemAudioCapture> capture;
    std::shared_ptr<WirelessSpeakerBridge> speaker;
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<NetworkServer> server;
    SimulatedPhone speakerPhone{"phone-speaker"};
    SimulatedPhone pointerPhone{"phone-pointer"};
    ::Display* query = nullptr;
};


TEST_F(SpeakerControlFloodX11Test, EveryMoveOfAnotherPhoneReachesThePointerAndTheLastRequestWins) {
    ASSERT_TRUE(floodWhileMoving(2000));
    // The last packet asked for the stream with the host unmuted (the 2000th is odd-numbered).
    ASSERT_TRUE(waitUntil([&] {
        speaker->settle();
        const auto status = speaker->statusSnapshot();
        return status.active && !status.muteHost;
    }));
    const auto sinks = sound.pactl("list short sinks");
    ASSERT_TRUE(sinks);
    EXPECT_EQ(sinks->find(PulseSystemAudioCapture::muteSinkName), std::string::npos);
}

TEST_F(SpeakerControlFloodX11Test, ASoundServerThatDoesNotAnswerHoldsNoMove) {
    speakerPhone.sendPacket(CVPacket::speakerControl{true, false, 0});
    ASSERT_TRUE(waitUntil([&] { return speaker->isActive(); }));
    // Every request now waits for the server's time-out on the speaker's side, and only there.
    sound.signal(SIGSTOP);
    const bool moved = floodWhileMoving(200);
    sound.signal(SIGCONT);
    EXPECT_TRUE(moved);
}

}  // namespace
}  // namespace tavlin
