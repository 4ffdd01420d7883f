// One phone floods the speaker with control packets that flip the host's muting, each a trip to the sound
// server, while a second phone moves the pointer: the packet path hands the requests on, so every move of
// the second phone reaches the X pointer, and the speaker ends in the state the last packet asked for.
// With the sound server held, the speaker's phone going away takes the same way (the other phone's moves
// still arrive, and no start of the phone that went is applied after its stop), and the aura's capture
// starting beside the speaker's muting start leaves every mute sink where it is.
// The sound server is a PulseAudio of the test's own; the pointer is the test display's.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/media_speaker/speaker_test_fakes.h"
#include "tests/media_speaker/tone_player.h"
#include "tests/support/child_process.h"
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
        // Held, the server keeps every request waiting until the test lets it go, not only until a time-out.
        options.timeout = std::chrono::seconds(120);
        connection = std::make_unique<PulseThreadedConnection>(options);
        capture = std::make_shared<PulseSystemAudioCapture>(*connection);
        speaker = WirelessSpeakerBridge::make({capture, std::make_shared<PulseFallbackAudioCapture>(capture),
                                               std::make_shared<OutputRunningStub>(),
                                               [](double rate) { return makeSwrResampler(rate); }});
        speaker->setOnStateChange([this](const WirelessSpeakerService::StatusSnapshot& status) {
            std::lock_guard lock(mutex);
            published.push_back(status);
        });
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
        // What the server's start published is no phone's doing.
        std::lock_guard lock(mutex);
        published.clear();
    }
    void TearDown() override {
        sound.signal(SIGCONT);
        if (aura) {
            aura->stop();
            aura->settle();
            aura.reset();
        }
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

    // One move of the other phone, seen on the X pointer; false when it never arrives.
    bool pointerFollows() {
        const PointerAt from = pointer();
        pointerPhone.sendPacket(CVPacket::move{(pointerSteps++ % 2 == 0) ? 4.0f : -4.0f, 0, 8});
        return waitUntil([&] { return pointer() != from; }, std::chrono::seconds(30));
    }

    // The sound server's sinks, name to index.
    std::map<std::string, std::string> sinks() {
        return pulse_test::sinksByName(sound.pactl("list short sinks").value_or(""));
    }
    // The sinks another program's stream (the player's) plays into, by index.
    std::vector<std::string> playerSinks() {
        return pulse_test::applicationSinks(sound.pactl("list sink-inputs").value_or(""), "tavlin-player");
    }
    // Another program that plays silence into the server's own sink until the test ends.
    bool startPlayer() {
        player = std::make_unique<ChildProcess>(std::vector<std::string>{
            "/usr/bin/pacat", "-s", sound.server(), "--playback", "--raw", "--device=tavlin_private",
            "--format=s16le", "--rate=48000", "--channels=2", "--client-name=tavlin-player", "/dev/zero"});
        const std::string output = sinks()["tavlin_private"];
        return player->started() &&
               waitUntil([&] { return playerSinks() == std::vector<std::string>{output}; });
    }
    // The index of the speaker's mute sink: the one mute sink of ours besides `other`, none while there is
    // none or more than one.
    std::optional<std::string> speakerMuteSink(const std::string& other = {}) {
        std::optional<std::string> found;
        for (const auto& [name, index] : sinks()) {
            if (name.rfind(PulseSystemAudioCapture::muteSinkName, 0) != 0 || index == other) continue;
            if (found) return std::nullopt;
            found = index;
        }
        return found;
    }
    // Once the server answers again: the speaker off, its mute sink gone and the player back on the output.
    void expectStoppedWithThePlayerBack() {
        ASSERT_TRUE(waitUntil([&] {
            speaker->settle();
            return !speaker->isActive() && !speakerMuteSink();
        }));
        EXPECT_EQ(playerSinks(), std::vector<std::string>{sinks()["tavlin_private"]});
    }
    std::vector<WirelessSpeakerService::StatusSnapshot> publishedStates() {
        std::lock_guard lock(mutex);
        return published;
    }
    ConnectionID flowOf(const SimulatedPhone& phone) {
        return server->withStateForTesting(
            [&](NetworkServer::ServerState& s) { return s.latestUDPByDevice.at(phone.deviceID())->id(); });
    }
    // The phone's going away as the packet path sees it: on the UDP queue.
    void disconnectOnThePacketPath(const SimulatedPhone& phone) {
        const ConnectionID id = flowOf(phone);
        server->dispatchOnUDPQueue([weak = std::weak_ptr<NetworkServer>(server), id] {
            if (auto s = weak.lock()) s->removeConnection(id);
        });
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
    size_t pointerSteps = 0;
    std::unique_ptr<ChildProcess> player;
    std::shared_ptr<AmbientAudioAura> aura;
    std::mutex mutex;
    std::vector<WirelessSpeakerService::StatusSnapshot> published;
};

// The sound server stopped (as SIGSTOP does it) and let go again when this ends, whatever happens meanwhile.
class HeldServer {
  public:
    explicit HeldServer(pulse_test::PrivateServer& sound) : sound_(sound) { sound_.signal(SIGSTOP); }
    ~HeldServer() { sound_.signal(SIGCONT); }
    HeldServer(const HeldServer&) = delete;
    HeldServer& operator=(const HeldServer&) = delete;

  private:
    pulse_test::PrivateServer& sound_;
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
    // Every request now waits for the server on the speaker's side, and only there.
    sound.signal(SIGSTOP);
    const bool moved = floodWhileMoving(200);
    sound.signal(SIGCONT);
    EXPECT_TRUE(moved);
}

// A mute sink of ours that a start has loaded and not yet taken into use stands beside the server's own
// sink while the aura's capture and the speaker's muting start run against the held server: neither start
// removes it, and the speaker mutes the host on a sink of its own. Only the program's start sweeps.
TEST_F(SpeakerControlFloodX11Test, CaptureStartsBesideAMuteSinkBeingSetUpLeaveIt) {
    ASSERT_TRUE(startPlayer());
    const auto module =
        sound.pactl(std::string("load-module module-null-sink sink_name=") +
                    PulseSystemAudioCapture::muteSinkName + " sink_properties=tavlin.speaker.version=test");
    ASSERT_TRUE(module);
    const auto halfWay = speakerMuteSink();
    ASSERT_TRUE(halfWay);
    auto power = std::make_shared<OutputRunningStub>();
    power->running = true;
    aura = AmbientAudioAura::make(
        {capture, power, std::make_shared<DemandFlagMic>(), std::make_shared<StreamingFlagCamera>()});
    {
        HeldServer held(sound);
        speakerPhone.sendPacket(CVPacket::speakerControl{true, true, 0});
        aura->setEnabled(true);
        aura->setHasConnectedClients(true);
        // The packet path is not held meanwhile.
        EXPECT_TRUE(pointerFollows());
    }
    ASSERT_TRUE(waitUntil([&] {
        const auto status = speaker->statusSnapshot();
        return status.active && status.muteHost;
    }));
    aura->settle();
    EXPECT_EQ(aura->mode(), AmbientAudioAura::TapMode::realTap);
    EXPECT_EQ(sinks().count(PulseSystemAudioCapture::muteSinkName), 1u);
    const auto speakers = speakerMuteSink(*halfWay);
    ASSERT_TRUE(speakers);
    EXPECT_EQ(playerSinks(), std::vector<std::string>{*speakers});
    // The output still counts as playing while its programs play into the speaker's sink, which carries a
    // suffix beside the one that holds the name.
    PulseAudio audio(PulseAudio::Options{sound.server()});
    EXPECT_TRUE(waitUntil([&] {
        const auto output = audio.defaultOutput();
        return output && output->running;
    }));

    // The speaker's stop takes its own sink away and gives the player back; the other stays.
    speakerPhone.sendPacket(CVPacket::speakerControl{false, false, 0});
    ASSERT_TRUE(waitUntil([&] { return !speaker->isActive() && !speakerMuteSink(*halfWay); }));
    EXPECT_EQ(speakerMuteSink(), halfWay);
    EXPECT_EQ(playerSinks(), std::vector<std::string>{sinks()["tavlin_private"]});
    sound.pactl("unload-module " + std::to_string(std::stoul(*module)));
}

// The speaker's phone goes while the sound server is held and the speaker's queue waits on it with a request
// of that phone still pending: the packet path hands the stop on (the other phone's moves arrive), and once
// the server is back the stop is the last thing applied.
TEST_F(SpeakerControlFloodX11Test, ADisconnectWhileTheSoundServerIsHeldTakesThePacketsWay) {
    ASSERT_TRUE(startPlayer());
    speakerPhone.sendPacket(CVPacket::speakerControl{true, true, 0});
    ASSERT_TRUE(waitUntil([&] { return speaker->isActive() && speakerMuteSink(); }));
    {
        HeldServer held(sound);
        // Unmuting rebuilds the tap, which waits on the server; the request after it stays pending.
        speakerPhone.sendPacket(CVPacket::speakerControl{true, false, 0});
        speakerPhone.sendPacket(CVPacket::speakerControl{true, true, 0});
        // One socket takes both phones' datagrams in order: once the move is seen, both requests were taken.
        ASSERT_TRUE(pointerFollows());
        disconnectOnThePacketPath(speakerPhone);
        EXPECT_TRUE(pointerFollows());
    }
    expectStoppedWithThePlayerBack();
    const auto states = publishedStates();
    ASSERT_FALSE(states.empty());
    EXPECT_FALSE(states.back().active);
    EXPECT_FALSE(states.back().lastError);
}

// The same with the phone's first start still waiting on the held server, and a second one pending behind it.
TEST_F(SpeakerControlFloodX11Test, ADisconnectClearsAStartStillPending) {
    ASSERT_TRUE(startPlayer());
    {
        HeldServer held(sound);
        speakerPhone.sendPacket(CVPacket::speakerControl{true, true, 0});
        ASSERT_TRUE(pointerFollows());
        speakerPhone.sendPacket(CVPacket::speakerControl{true, false, 0});
        ASSERT_TRUE(pointerFollows());
        disconnectOnThePacketPath(speakerPhone);
        EXPECT_TRUE(pointerFollows());
    }
    expectStoppedWithThePlayerBack();
    // At most the start that was under way ran; nothing came after the stop.
    const auto states = publishedStates();
    EXPECT_LE(states.size(), 2u);
    EXPECT_TRUE(states.empty() || !states.back().active);
}

}  // namespace
}  // namespace tavlin
