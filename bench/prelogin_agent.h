#pragma once

// The login-window agent as its benchmarks run it: a phone paired with the user's program, the agent's
// read-only store over that program's mirror, a pre-login engine posting into the given poster, the
// agent's HTTP side serving its TCP connections, both listeners on free loopback ports.

// g++ 12 wrongly reports Asio's coroutine-frame delete as mismatched with its new.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <cstdio>
#include <memory>
#include <string>

#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/prelogin/pre_login_http.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "base/clock.h"
#include "bench/loopback_bench.h"

namespace tavlin::bench {

// An input engine in pre-login or application mode over `poster`.
inline std::shared_ptr<InjectionEngineCore> engineOn(bool preLogin, std::shared_ptr<EventPoster> poster) {
    InjectionEngineDependencies dependencies;
    dependencies.poster = std::move(poster);
    return std::make_shared<InjectionEngineCore>(preLogin, dependencies);
}

struct Agent {
    BenchDirectory root{"tavlin-agent-bench"};
    std::shared_ptr<PreLoginServer> server;
    std::string deviceID = kDeviceID;
    std::string secret;

    explicit Agent(std::shared_ptr<EventPoster> poster) {
        const auto users = root.path / "users";
        std::filesystem::create_directories(users / "0");
        DeviceStore::Options options;
        options.stateDirectory = root.path / "state";
        options.sharedMirror = users / "0" / "devices.json";
        {
            DeviceStore app(options);
            const double now = Clock::system()->now();
            const auto code = app.issuePairingToken(300, now);
            secret =
                std::get<StoredDeviceRecord>(app.consumePairingToken(code->token, deviceID, "Bench", now))
                    .secret;
            app.flush();
            app.refreshSharedMirror();
        }
        PreLoginServer::Dependencies dependencies;
        dependencies.deviceStore =
            DeviceStore::initForPreLogin(users, DeviceStore::OwnershipEnforcement::no, std::nullopt);
        dependencies.injectionEngine = engineOn(true, std::move(poster));
        server = PreLoginServer::create(std::move(dependencies));
        server->setConnectionHandler(std::make_shared<PreLoginConnectionHandler>(server));
        if (!server->start(0, 0, false).ok()) std::fprintf(stderr, "agent did not start\n");
    }
    ~Agent() {
        server->stop();
        server.reset();
    }
};

}  // namespace tavlin::bench
