#include "tests/support/phone_link.h"

namespace tavlin {

::testing::AssertionResult PhoneLink::start(std::shared_ptr<InjectionEngineInterface> engine,
                                            const std::string& phoneName,
                                            const std::function<void(NetworkServer::Services&)>& adjust) {
    auto services = fakes.services();
    services.injectionEngine = std::move(engine);
    if (adjust) adjust(services);
    server = NetworkServer::create(services, fakes.stateDir->path() / "uploads");
    if (!server->start(0, 0, false).ok()) return ::testing::AssertionFailure() << "the server did not start";
    phone = std::make_unique<SimulatedPhone>(phoneName);
    if (!phone->pairWith(*fakes.deviceStore, Clock::system()->now()))
        return ::testing::AssertionFailure() << "the phone did not pair";
    if (!phone->connectUDP(server->udpPort()))
        return ::testing::AssertionFailure() << "the phone did not connect over UDP";
    return ::testing::AssertionSuccess();
}

void PhoneLink::stop() {
    if (!server) return;
    server->stop();
    server->drainQueues();
    server.reset();
}

}  // namespace tavlin
