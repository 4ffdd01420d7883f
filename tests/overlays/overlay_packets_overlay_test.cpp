// A phone's shield and pointer packets through the network server to the real overlay windows, faster
// than the screen redraws: the main thread never has more than one task of theirs queued, no veil is
// left fading behind a newer one, the overlay ends in the state last asked for, and the program keeps
// answering.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

// The server and its fakes before Qt: Qt's `emit` keyword clashes with their names.
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_router.h"
#include "tests/support/wait_until.h"

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "platform/qt/qt_main_actor.h"
#include "tests/overlays/overlay_fakes.h"

// Xlib's macros clash with GoogleTest's and Qt's names: its headers come last.
#include "tests/overlays/overlay_screen.h"

namespace tavlin {
namespace {

// The highest of the values seen, from any thread.
class Peak {
  public:
    void see(size_t value) {
        size_t seen = peak_.load();
        while (value > seen && !peak_.compare_exchange_weak(seen, value)) {
        }
    }
    size_t value() const { return peak_.load(); }

  private:
    std::atomic<size_t> peak_{0};
};

class OverlayPacketsTest : public TwoMonitorOverlayTest {
  protected:
    void SetUp() override {
        TwoMonitorOverlayTest::SetUp();
        shieldSurface = std::make_shared<QtShieldSurface>([d = displays] { return d->compositing(); });
        shield = PrivacyShield::create({std::make_shared<RecordingSystemAudio>(), shieldSurface, nullptr, displays,
                                        main, Clock::system()});
        spotlight = std::make_shared<PresenterSpotlight>(
            std::make_shared<QtSpotlightSurface>([d = displays] { return d->compositing(); }), main);

        auto services = fakes.services();
        services.privacyShieldOverlay = shield;
        services.presenterSpotlightOverlay = spotlight;
        services.mainActor = [m = main](std::function<void()> task) { m->post(std::move(task)); };
        server = NetworkServer::create(services, uploads.path());
        // The ping hops to the main thread, as the program's work for a phone does there.
        router->setAsyncHandler("/api/v2/ping", [m = main](HttpRouteRequest request, HttpResponder responder) {
            auto pending = std::make_shared<HttpResponder>(std::move(responder));
            m->post([pending, request = std::move(request)] { pending->respond(TestRouter::echo(request)); });
        });
        attachHttpEngine(*server, router, fakes.deviceStore);
        ASSERT_TRUE(server->start(0, 0, false).ok());
        ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
        ASSERT_TRUE(phone.connectUDP(server->udpPort()));
    }

    void TearDown() override {
        if (server) {
            server->stop();
            for (int i = 0; i < 3; ++i) server->drainQueues();
            server.reset();
        }
        // The server's last tasks (its stop hides the overlays) run, and the veils finish fading,
        // before the application goes: a task still queued then would outlive it.
        QTest::qWait(50);
        if (shield) shield->hide();
        if (spotlight) spotlight->hide();
        if (shieldSurface) waitFor([&] { return shieldSurface->fadingPanels() == 0; });
        TwoMonitorOverlayTest::TearDown();
    }

    // Sends a move of its own and waits until the engine has it: every datagram sent before it has
    // been handed on by then. Any thread.
    void sync() {
        const CVPacket marker = CVPacket::move{0, 0, ++markers};
        phone.sendPacket(marker);
        EXPECT_TRUE(waitUntil([&] {
            const auto packets = fakes.injectionEngine->packets();
            return std::find(packets.begin(), packets.end(), marker) != packets.end();
        }));
    }

    // Runs `send` on a thread of its own while the main thread keeps drawing.
    void sendWhileDrawing(const std::function<void()>& send) {
        std::atomic<bool> done{false};
        std::thread sender([&] {
            send();
            sync();
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done.load(); }, 120'000));
        sender.join();
    }

    // Our shield windows that the X server shows now.
    int shownVeils() {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count)) return -1;
        int shown = 0;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(display, children[i], &attributes) || attributes.map_state != IsViewable) continue;
            char* name = nullptr;
            if (XFetchName(display, children[i], &name) && name) {
                if (std::string(name) == "Tavlin shield") ++shown;
                XFree(name);
            }
        }
        if (children) XFree(children);
        return shown;
    }

    // A second phone's ping over TCP, answered while the main thread keeps drawing.
    std::optional<int> ping() {
        SimulatedPhone pinger("phone-ping");
        if (!pinger.pairWith(*fakes.deviceStore, Clock::system()->now()) || !pinger.connect(server->tcpPort()))
            return std::nullopt;
        auto answer = std::async(std::launch::async, [&] { return pinger.request("GET", "/api/v2/ping"); });
        waitFor([&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        const auto response = answer.get();
        if (!response) return std::nullopt;
        return response->status;
    }

    std::shared_ptr<QtMainActor> main = std::make_shared<QtMainActor>();
    std::shared_ptr<QtShieldSurface> shieldSurface;
    std::shared_ptr<PrivacyShield> shield;
    std::shared_ptr<PresenterSpotlight> spotlight;
    TempDir uploads;
    FakeNetworkServices fakes;
    std::shared_ptr<TestRouter> router = std::make_shared<TestRouter>();
    std::shared_ptr<NetworkServer> server;
    SimulatedPhone phone{"phone-1"};
    uint16_t markers = 60000;
};

TEST_F(OverlayPacketsTest, AShieldFlippedTenThousandTimesEndsInTheLastStateWithNothingLeftFading) {
    Peak pending;
    sendWhileDrawing([&] {
        for (int i = 0; i < 10'000; ++i) {
            phone.sendPacket(CVPacket::shieldState{i % 2 == 1, false});
            pending.see(shield->pendingWork());
            // Paced by the server's own progress, so that the loopback socket drops none.
            if (i % 250 == 249) sync();
        }
    });
    EXPECT_LE(pending.value(), 1u);

    // The last packet raised it: up, on both monitors, and no veil of an earlier state behind.
    EXPECT_TRUE(waitFor([&] { return shield->isActive() && shield->pendingWork() == 0; }));
    EXPECT_EQ(shieldSurface->fadingPanels(), 0u);
    EXPECT_TRUE(waitFor([&] { return shownVeils() == 2; })) << shownVeils();
    EXPECT_TRUE(waitFor([&] { return dark(screenPixel(500, 300)); }));
    EXPECT_EQ(ping(), 200);

    // Taken down, the veils fade and are gone.
    phone.sendPacket(CVPacket::shieldState{false, false});
    EXPECT_TRUE(waitFor([&] { return !shield->isActive(); }));
    EXPECT_TRUE(waitFor([&] { return shieldSurface->fadingPanels() == 0 && shownVeils() == 0; }));
    EXPECT_TRUE(waitFor([&] { return clientColoured(screenPixel(500, 300)); }));
}

TEST_F(OverlayPacketsTest, AShieldRaisedAgainWhileItsVeilsFadeClosesThemFirst) {
    shield->show(false);
    ASSERT_TRUE(waitFor([&] { return shownVeils() == 2; }));
    shield->hide();
    EXPECT_EQ(shieldSurface->fadingPanels(), 2u);
    shield->show(false);
    EXPECT_EQ(shieldSurface->fadingPanels(), 0u);
    EXPECT_TRUE(waitFor([&] { return shownVeils() == 2; })) << shownVeils();
}

TEST_F(OverlayPacketsTest, APointerStreamedAtAThousandPacketsASecondQueuesOneTaskAtATime) {
    Peak pending;
    sendWhileDrawing([&] {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 5'000; ++i) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(i));
            const float x = float(i % 1000) / 1000;
            phone.sendPacket(CVPacket::presenterPointer{CVPresenterPointerMode::laser, x, 0.5f});
            pending.see(spotlight->pendingWork());
        }
        phone.sendPacket(CVPacket::presenterPointer{CVPresenterPointerMode::spotlight, 0.5f, 0.5f});
    });
    EXPECT_LE(pending.value(), 1u);
    EXPECT_TRUE(waitFor([&] { return spotlight->pendingWork() == 0; }));
    // The last packet is the one drawn: the spotlight's circle clear around the centre of the left
    // monitor, dimmed beyond it.
    EXPECT_TRUE(waitFor([&] {
        const Rgb outside = screenPixel(720 + 150, 450);
        return clientColoured(screenPixel(720 - 100, 450)) && outside.g < 0xc0 * 0.7;
    }));
    EXPECT_EQ(ping(), 200);
}

}  // namespace
}  // namespace tavlin
