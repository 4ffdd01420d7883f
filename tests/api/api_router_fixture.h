#pragma once

// An API router in front of a network server made of recording fakes. The server is not started
// unless a test starts it; the router's own routes run inline, so an answer is there when
// routeRequest returns.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/transport/server/network_server.h"
#include "base/clock.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

// The body of an answer as JSON; a discarded value when it is not JSON.
inline nlohmann::json bodyJSON(const HTTPResponse& response) {
    return nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
}

inline std::vector<uint8_t> bytesOf(std::string_view text) {
    return {text.begin(), text.end()};
}

class ApiRouterTest : public ::testing::Test {
  protected:
    static constexpr double startTime = 1'750'000'000.0;

    void SetUp() override {
        server = NetworkServer::create(fakes.services(), uploads.path());
        makeRouter({});
    }

    void TearDown() override {
        router.reset();
        server->stop();
        for (int i = 0; i < 3; ++i) server->drainQueues();
        server.reset();
        fakes.deviceStore->flush();
    }

    // The router's services in these tests: the fixture's server, clock, addresses and version; the
    // own routes run inline.
    ApiRouter::Services routerServices(std::map<ApiRoute, ApiRouter::RouteHandler> handlers = {}) {
        ApiRouter::Services services;
        services.server = server;
        services.clock = clock;
        services.endpointCandidates = [this] { return endpoints; };
        services.companionVersion = companionVersion;
        services.workExecutor = [](std::function<void()> work) { work(); };
        services.handlers = std::move(handlers);
        return services;
    }

    void makeRouter(std::map<ApiRoute, ApiRouter::RouteHandler> handlers) {
        router = std::make_shared<ApiRouter>(routerServices(std::move(handlers)));
    }

    static HttpRouteRequest request(std::string method, std::string path, std::string_view body = {}) {
        HttpRouteRequest r;
        r.head.method = std::move(method);
        r.head.rawTarget = path;
        r.head.path = std::move(path);
        r.head.version = "HTTP/1.1";
        r.body = bytesOf(body);
        return r;
    }

    static HttpRouteRequest signedRequest(std::string method, std::string path, std::string deviceID,
                                          std::optional<std::string> nonce = std::nullopt) {
        HttpRouteRequest r = request(std::move(method), std::move(path));
        r.deviceID = std::move(deviceID);
        r.nonce = std::move(nonce);
        return r;
    }

    // The answer given before routeRequest returned; a failed expectation and a 0 status when none.
    HTTPResponse route(HttpRouteRequest r) {
        std::optional<HTTPResponse> answer;
        router->routeRequest(std::move(r),
                             HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
        EXPECT_TRUE(answer.has_value()) << "no answer";
        return answer.value_or(HTTPResponse{0, "", "", {}, {}, false});
    }

    // A device paired through the store, with its secret.
    StoredDeviceRecord pairDevice(const std::string& id, const std::string& name = "Phone") {
        auto code = fakes.deviceStore->issuePairingToken(300, clock->now());
        EXPECT_TRUE(code);
        auto paired = fakes.deviceStore->consumePairingToken(code->token, id, name, clock->now());
        EXPECT_TRUE(std::holds_alternative<StoredDeviceRecord>(paired));
        return std::get<StoredDeviceRecord>(paired);
    }

    TempDir uploads{"tavlin-api-uploads"};
    FakeNetworkServices fakes;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>(startTime);
    std::vector<EndpointCandidate> endpoints{{CVTransportKind::lan, "192.0.2.10", "eth0"}};
    std::optional<std::string> companionVersion = std::string("2.4.0");
    std::shared_ptr<NetworkServer> server;
    std::shared_ptr<ApiRouter> router;
};

}  // namespace tavlin
