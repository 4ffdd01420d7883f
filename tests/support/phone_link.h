#pragma once

#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "TavlinMac/transport/server/network_server.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"

namespace tavlin {

// A network server on loopback over the fakes and a given input engine, with one phone paired with it
// and connected over UDP. The server stops and drains when this goes.
struct PhoneLink {
    PhoneLink() = default;
    PhoneLink(const PhoneLink&) = delete;
    PhoneLink& operator=(const PhoneLink&) = delete;
    ~PhoneLink() { stop(); }

    // `adjust` may change the services last.
    ::testing::AssertionResult start(std::shared_ptr<InjectionEngineInterface> engine,
                                     const std::string& phoneName,
                                     const std::function<void(NetworkServer::Services&)>& adjust = {});
    void stop();

    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::unique_ptr<SimulatedPhone> phone;
};

}  // namespace tavlin
