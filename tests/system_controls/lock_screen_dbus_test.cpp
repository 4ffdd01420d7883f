// The lock and the locked session as a paired phone meets them over HTTP: the program's command routes,
// input engine and power service in a running server, with the stand-in login manager and screen saver
// on the private bus of scripts/test-env.sh.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/commands/command_context.h"
#include "TavlinMac/commands/command_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/clock.h"
#include "platform/dbus/logind_power.h"
#include "platform/dbus/logind_session.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/login1/login_bus_test.h"
#include "tests/support/login1/screen_saver_stand_in.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

class LockScreenOverHTTPTest : public LoginBusTest {
  protected:
    // The program as main wires it, on the private bus; call it once the stand-ins are up.
    void startServer() {
        session = std::make_shared<LogindSession>(LogindSession::Options{address, address});
        InjectionEngine::Dependencies engineDependencies;
        engineDependencies.session = session;
        engineDependencies.poster = poster;
        engine = std::make_shared<InjectionEngine>(false, std::move(engineDependencies));
        LogindPower::Options power{.busAddress = address, .name = {}, .session = session, .clock = clock};

        NetworkServer::Services services = fakes.services();
        services.injectionEngine = engine;
        services.systemAudioPowerService =
            std::make_shared<PlatformSystemAudioPowerService>(std::make_shared<LogindPower>(std::move(power)));
        server = NetworkServer::create(std::move(services), uploads.path());
        ApiRouter::Services routes;
        routes.server = server;
        addCommandRoutes(routes, makeCommandContext(server, nullptr));
        installApiRouter(*server, std::make_shared<ApiRouter>(std::move(routes)));
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
        ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
        ASSERT_TRUE(phone.connect(server->tcpPort()));
    }

    void TearDown() override {
        if (!server) return;
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        engine.reset();
        session.reset();
        fakes.deviceStore->flush();
    }

    // A signed request whose answer may wait for the lock: the wait's time passes meanwhile.
    std::optional<PhoneResponse> requestWhileTimePasses(std::string_view method, std::string_view target) {
        auto answer = std::async(std::launch::async, [&] { return phone.request(method, target); });
        while (answer.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) clock->advance(0.1);
        return answer.get();
    }

    TempDir uploads{"tavlin-lock-uploads"};
    FakeNetworkServices fakes;
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<LogindSession> session;
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<NetworkServer> server;
    SimulatedPhone phone{"phone-1"};
};

TEST_F(LockScreenOverHTTPTest, WithNoLockerTheLockIsNotOk) {
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    startServer();

    for (const auto& [method, target] : {std::pair{"POST", "/api/v2/power?a=lock"},
                                         std::pair{"GET", "/api/v2/cmd?c=lock"}}) {
        SCOPED_TRACE(target);
        const auto answer = requestWhileTimePasses(method, target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        const nlohmann::json body = answer->json();
        EXPECT_EQ(body["ok"], false);
        EXPECT_EQ(body["message"], "lock");
        EXPECT_EQ(body.value("error", ""), "no screen locker");
        EXPECT_TRUE(login.expectCall("Lock"));
    }
}

TEST_F(LockScreenOverHTTPTest, WithALockerThatSetsLockedHintTheLockIsOk) {
    Login1StandIn login({.locker = true});
    ASSERT_FALSE(login.error()) << *login.error();
    startServer();

    // The clock stands still: only the lock itself can end the wait.
    const auto answer = phone.request("POST", "/api/v2/power?a=lock");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    const nlohmann::json body = answer->json();
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["message"], "lock");
    EXPECT_TRUE(body.value("error", nlohmann::json()).is_null());
    EXPECT_TRUE(login.expectCall("Lock"));
    // The session is locked now, so typing over HTTP is refused.
    const auto typed = phone.request("GET", "/api/v2/cmd?c=text&t=secret");
    ASSERT_TRUE(typed);
    EXPECT_EQ(typed->status, 403);
}

TEST_F(LockScreenOverHTTPTest, TypingOverHTTPIsRefusedWhileTheScreenSaverIsActive) {
    // A locker that never sets LockedHint: only its screen saver tells.
    Login1StandIn login({});
    ASSERT_FALSE(login.error()) << *login.error();
    ScreenSaverStandIn saver({.active = true});
    ASSERT_FALSE(saver.error()) << *saver.error();
    startServer();

    for (const char* target : {"/api/v2/cmd?c=text&t=secret", "/api/v2/cmd?c=key&a=a",
                               "/api/v2/cmd?c=key&a=shift%2BA"}) {
        SCOPED_TRACE(target);
        const auto answer = phone.request("GET", target);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403);
        EXPECT_EQ(answer->json().value("error", ""), "encrypted_udp_required");
    }
    engine->waitUntilIdle();
    EXPECT_TRUE(poster->lines().empty()) << "no key reached the locked screen";

    // Once the screen saver is gone from the screen, typing goes through again.
    ASSERT_TRUE(saver.setActive(false));
    ASSERT_TRUE(waitUntil([&] { return !engine->sessionSecurityState().isRestricted(); }));
    const auto answer = phone.request("GET", "/api/v2/cmd?c=text&t=ok");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    engine->waitUntilIdle();
    EXPECT_FALSE(poster->lines().empty());
}

}  // namespace
}  // namespace tavlin
