// The number table through the program's own input engine on the shared display: every route value
// and every packet field at its edges is answered, the arrow-key seeking of a scrub with nothing to
// drag stays a handful of presses, and afterwards a move still reaches the X pointer.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/commands/injection_command_engine.h"
#include "TavlinMac/media/speaker/speaker_route.h"
#include "TavlinMac/media_control/media_scrubber.h"
#include "TavlinMac/overlays/eyedropper_route.h"
#include "TavlinMac/overlays/shield_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/sensory_route.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/windows/window_routes.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "tests/app/phone_number_table.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/fake_session.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/main_loop_thread.h"
#include "tests/support/packet_number_fields.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"
#include "tests/support/x11/x_display_test.h"

namespace tavlin {
namespace {

// The key lane's work, counted instead of typed: the table must not flood it, and the display's
// keyboard is shared with other tests.
class CountingKeys final : public KeyHandler {
  public:
    void keyCombo(const std::string& spec, int repeatCount) override {
        taps_.withLock([&](Taps& t) {
            t.total += repeatCount;
            if (spec == "left" || spec == "right") t.arrows += repeatCount;
        });
    }
    void typeDelta(int backspaces, const std::string&, bool) override {
        taps_.withLock([&](Taps& t) { t.total += backspaces; });
    }

    struct Taps {
        long total = 0;
        long arrows = 0;
    };
    Taps taps() const { return taps_.snapshot(); }

  private:
    Guarded<Taps> taps_;
};

// The server's engine: the program's one, with the packets it was handed counted, so the test knows
// when the datagrams it sent have all been dispatched.
class WatchedEngine final : public InjectionEngineInterface {
  public:
    explicit WatchedEngine(std::shared_ptr<InjectionEngine> engine) : engine_(std::move(engine)) {}

    void handlePacket(const CVPacket& packet) override {
        engine_->handlePacket(packet);
        seen_.withLock([&](std::vector<CVPacket>& s) { s.push_back(packet); });
    }
    void mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion completion, double deltaX,
                    double precision) override {
        engine_->mediaScrub(phase, std::move(completion), deltaX, precision);
    }
    SessionSecurityState sessionSecurityState() override { return engine_->sessionSecurityState(); }
    void releaseAll() override { engine_->releaseAll(); }
    MediaSceneStatus mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) override {
        return engine_->mediaSceneStatus(app, bypassCache);
    }
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) override {
        engine_->isSiriOrNotificationPanelVisible(std::move(completion));
    }

    bool saw(const CVPacket& packet) const {
        const std::vector<CVPacket> seen = seen_.snapshot();
        return std::find(seen.begin(), seen.end(), packet) != seen.end();
    }

  private:
    std::shared_ptr<InjectionEngine> engine_;
    Guarded<std::vector<CVPacket>> seen_;
};

class PhoneNumbersOnTheDisplayTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        displays = std::make_shared<X11Displays>();
        auto poster = std::make_shared<X11EventPoster>(displays);
        ASSERT_TRUE(poster->available());

        // A player in front whose window cannot be read: scrubs seek with the arrow keys.
        auto workspace =
            std::make_shared<FakeWorkspace>(RunningApplication{"org.videolan.vlc", "VLC", 77, true});
        auto ax = std::make_shared<FakeAccessibility>();
        ax->setTrusted(false);
        MediaSceneDetector::Dependencies scene{ax, workspace, nullptr, nullptr, InjectionEngine::ownPID()};
        auto scrubber = std::make_shared<MediaScrubber>(
            MediaScrubber::Dependencies{std::make_shared<MediaSceneDetector>(scene), nullptr});

        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.displays = displays;
        deps.session = std::make_shared<FakeSession>();
        deps.workspace = workspace;
        deps.mainThread = mainLoop.loop();
        deps.hooks.keys = keys;
        deps.hooks.windowMedia = scrubber;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        scrubber->attach(engine);
        watched = std::make_shared<WatchedEngine>(engine);

        NetworkServer::Services services = fakes.services();
        services.injectionEngine = watched;
        server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
        ASSERT_TRUE(server->start(0, 0, false).ok());

        auto commands = std::make_shared<CommandContext>(*makeCommandContext(server, displays));
        commands->engine = makeInjectionCommandEngine(engine, nullptr);
        const auto inlineWork = [](std::function<void()> work) { work(); };
        ApiRouter::Services routes;
        routes.server = server;
        routes.workExecutor = inlineWork;
        addCommandRoutes(routes, commands, inlineWork);
        addSharingRoutes(routes, makeSharingContext(server), inlineWork);
        addFeatureRoutes(routes, makeFeatureContext(server), inlineWork);
        router = std::make_shared<ApiRouter>(std::move(routes));
    }

    void TearDown() override {
        router.reset();
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
        }
        if (engine) {
            engine->releaseAll();
            engine->waitUntilIdle();
        }
        XDisplayTest::TearDown();
    }

    // The answer, whatever it is; a 0 status when none came.
    HTTPResponse route(HttpRouteRequest request) {
        std::optional<HTTPResponse> answer;
        router->routeRequest(std::move(request),
                             HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
        return answer.value_or(HTTPResponse{0, "", "", {}, {}, false});
    }

    // Sends a move of its own and waits until the server has dispatched it: every datagram sent
    // before it has been by then.
    void sendMarker(SimulatedPhone& phone) {
        const CVPacket marker = CVPacket::move{0, 0, ++markers};
        phone.sendPacket(marker);
        ASSERT_TRUE(waitUntil([&] { return watched->saw(marker); }, std::chrono::seconds(60)));
    }

    MainLoopThread mainLoop;
    std::shared_ptr<CountingKeys> keys = std::make_shared<CountingKeys>();
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<WatchedEngine> watched;
    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::shared_ptr<ApiRouter> router;
    uint16_t markers = 1000;
};

TEST_F(PhoneNumbersOnTheDisplayTest, AfterEveryNumberAtItsEdgesAMoveStillReachesThePointer) {
    for (const NumberRow& row : phoneNumberRows()) {
        for (const std::string& value : hostileNumbers) {
            const HTTPResponse response = route(numberRequest(row, value));
            EXPECT_NE(response.statusCode, 0) << describe(row, value);
        }
    }

    auto phone = std::make_unique<SimulatedPhone>("phone-x", std::make_shared<ManualClock>());
    ASSERT_TRUE(phone->pairWith(*fakes.deviceStore, 1'750'000'000.0));
    ASSERT_TRUE(phone->connectUDP(server->udpPort()));
    sendMarker(*phone);
    // Scrub sessions for the scrub packets to land in.
    phone->sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::began, 0, 1});
    for (const CVPacket& packet : edgePackets()) phone->sendPacket(packet);
    phone->sendPacket(CVPacket::mediaScrub{CVMediaScrubPhase::ended, 0, 1});
    sendMarker(*phone);
    for (int i = 0; i < 3; ++i) server->drainQueues();

    // The mouse lane came back from all of it: the pointer goes where the phone puts it, then moves on.
    route(numberRequest(queryRow("/api/v2/cmd", {{"c", "gotoxy"}, {"y", "234"}}, "x"), "321"));
    XPointerState p = x.waitForPointer([](const XPointerState& s) { return s.x == 321 && s.y == 234; },
                                       std::chrono::seconds(60));
    EXPECT_EQ(p.x, 321);
    EXPECT_EQ(p.y, 234);
    phone->sendPacket(CVPacket::move{40, 0, 8});
    p = x.waitForPointer([](const XPointerState& s) { return s.x > 321 && s.y == 234; },
                         std::chrono::seconds(60));
    EXPECT_GT(p.x, 321);

    // Seeking with the arrow keys stays a handful of presses a stroke: one stroke of 1e6 used to
    // queue about 75,000 of them, and one of 1e300 never stopped.
    engine->waitUntilIdle();
    EXPECT_LT(keys->taps().arrows, 5'000);
}

}  // namespace
}  // namespace tavlin
