#include "TavlinMac/prelogin/pre_login_runner.h"

#include "TavlinMac/prelogin/pre_login_http.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "TavlinMac/prelogin/pre_login_options.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/prelogin/signal_reader.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "base/main_thread.h"
#include "kit/track_config.h"
#include "platform/avahi/avahi_service_advertiser.h"
#include "platform/posix/posix_power.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_keyboard_layout.h"
#include "platform/x11/x11_threads.h"

namespace tavlin {

namespace {

// Ends the process once, whichever way comes first; a later caller finds it taken and does nothing.
// The process ends at once, without static destructors: a thread that found the display gone waits
// with its backend's lock held, and everything that must last (the sequence floors) is written by the
// stop before.
class AgentExit {
  public:
    explicit AgentExit(std::shared_ptr<PreLoginServer> server) : server_(std::move(server)) {}

    // Stop, a short pause for the cancelled sockets to go out, then status 0.
    void orderlyStop() {
        if (claimed_.exchange(true)) return;
        server_->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        end(0);
    }

    // A start that failed with an error: stop, then status 1. A cancelled start leaves the exit to
    // the stop that cancelled it.
    void startFailed() {
        if (claimed_.exchange(true)) return;
        server_->stop();
        end(1);
    }

  private:
    [[noreturn]] static void end(int status) {
        std::fflush(nullptr);
        std::_Exit(status);
    }

    std::shared_ptr<PreLoginServer> server_;
    std::atomic<bool> claimed_{false};
};

}  // namespace

void PreLoginRunner::run(const std::vector<std::string>& arguments) {
    const TLTrackConfig& track = TLTrackConfig::current();
    PreLoginOptions defaults;
    defaults.usersDir = DeviceStore::sharedUsersURL();
    defaults.tcpPort = track.tcpPort;
    defaults.udpPort = track.udpPort;
    const PreLoginOptions options = parsePreLoginOptions(arguments, defaults);

    auto loop = std::make_shared<MainThreadLoop>();
    MainThread::install(loop);
    // Set before any backend opens its connection, so every connection reports a display gone away.
    auto exit = std::make_shared<std::shared_ptr<AgentExit>>();
    auto stopOnLoop = [loop, exit] {
        loop->post([exit] {
            if (*exit) (*exit)->orderlyStop();
        });
    };
    x11::setDisplayGoneHandler(stopOnLoop);

    std::shared_ptr<DeviceStore> store = DeviceStore::initForPreLogin(
        options.usersDir, DeviceStore::OwnershipEnforcement::automatic, std::nullopt);
    // The greeter's display; a display that cannot be opened leaves the backends unavailable (not
    // trusted, nothing posted) and the agent serving.
    auto displays = std::make_shared<X11Displays>();
    auto poster = std::make_shared<X11EventPoster>(displays);
    InjectionEngine::Dependencies engineDependencies;
    engineDependencies.poster = poster;
    engineDependencies.displays = displays;
    engineDependencies.keyboardLayout = std::make_shared<X11KeyboardLayout>();
    engineDependencies.mainThread = loop;
    auto engine = std::make_shared<InjectionEngine>(true, engineDependencies);

    PreLoginServer::Dependencies serverDependencies;
    serverDependencies.deviceStore = store;
    serverDependencies.injectionEngine = engine;
    if (options.bonjour) serverDependencies.serviceAdvertiser = std::make_shared<AvahiServiceAdvertiser>();
    serverDependencies.accessibilityTrusted = [poster] { return poster->available(); };
    serverDependencies.computerName = [power = std::make_shared<PosixPower>()] {
        return power->computerName();
    };
    auto server = PreLoginServer::create(std::move(serverDependencies));
    server->setConnectionHandler(std::make_shared<PreLoginConnectionHandler>(server));
    auto agentExit = std::make_shared<AgentExit>(server);
    // Read only by the loop's tasks, which run once the loop does.
    *exit = agentExit;

    SignalReader signals([stopOnLoop](int) { stopOnLoop(); });
    std::thread([server, agentExit, options] {
        const auto result = server->start(options.tcpPort, options.udpPort, options.bonjour, 15, 150);
        if (!result.ok() && !result.cancelled) agentExit->startFailed();
    }).detach();
    loop->run();
    // The loop stops only with the process.
    std::_Exit(0);
}

}  // namespace tavlin
