// The router: the two feature gates, the walk over the route table, its 404 answers, and the rows
// whose handlers other services bring.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "TavlinMac/api/route_table.h"
#include "kit/models_pairing.h"
#include "tests/api/api_router_fixture.h"

namespace tavlin {
namespace {

struct GateCase {
    bool screenshots;
    bool fileBrowsing;
    std::string method;
    std::string path;
    int status;
    std::string error;  // empty: the request passed the gates and the table
};

TEST_F(ApiRouterTest, GatesAndUnknownRoutesAnswerWithTheirTexts) {
    const std::vector<GateCase> cases = {
        // Screenshots off: the path and everything below it, for every method; a longer name is no child.
        {false, true, "GET", "/api/v2/shot", 403, "disabled_on_mac"},
        {false, true, "POST", "/api/v2/shot", 403, "disabled_on_mac"},
        {false, true, "GET", "/api/v2/shot/img", 403, "disabled_on_mac"},
        {false, true, "POST", "/api/v2/shot/frame", 403, "disabled_on_mac"},
        {false, true, "DELETE", "/api/v2/shot/anything", 403, "disabled_on_mac"},
        {false, true, "GET", "/api/v2/shots", 404, "no route /api/v2/shots"},
        {false, true, "GET", "/api/v2/ping", 200, ""},
        // File browsing off: files, Mac files and Mac media, bare and below, with or without a row.
        {true, false, "GET", "/api/v2/macfiles/raw", 403, "disabled_on_mac"},
        {true, false, "GET", "/api/v2/macfiles/list", 403, "disabled_on_mac"},
        {true, false, "GET", "/api/v2/macmedia/list", 403, "disabled_on_mac"},
        {true, false, "GET", "/api/v2/macmedia", 403, "disabled_on_mac"},
        {true, false, "GET", "/api/v2/files", 403, "disabled_on_mac"},
        {true, false, "PUT", "/api/v2/files/x", 403, "disabled_on_mac"},
        {true, false, "GET", "/api/v2/macfilesx", 404, "no route /api/v2/macfilesx"},
        {true, false, "GET", "/api/v2/shot/img", 500, "unavailable"},
        // Both on: paths without a row reach the table and end in 404.
        {true, true, "GET", "/api/v2/files", 404, "no route /api/v2/files"},
        {true, true, "GET", "/api/v2/macfiles/raw", 404, "no route /api/v2/macfiles/raw"},
        // A known path with a method its row does not list: 404, never 405.
        {true, true, "GET", "/api/v2/pair", 404, "no route /api/v2/pair"},
        {true, true, "POST", "/api/v2/ping", 404, "no route /api/v2/ping"},
        {true, true, "HEAD", "/api/v2/ping", 404, "no route /api/v2/ping"},
        {true, true, "PUT", "/api/v2/devices", 404, "no route /api/v2/devices"},
        {true, true, "DELETE", "/api/v2/cmd", 404, "no route /api/v2/cmd"},
        {true, true, "get", "/api/v2/ping", 404, "no route /api/v2/ping"},
        // Exact paths only: no trailing-slash or case folding.
        {true, true, "GET", "/api/v2/ping/", 404, "no route /api/v2/ping/"},
        {true, true, "GET", "/API/v2/ping", 404, "no route /API/v2/ping"},
        {true, true, "GET", "/api/v2/cam/stream", 404, "no route /api/v2/cam/stream"},
        {true, true, "POST", "/api/v2/cam/stream", 404, "no route /api/v2/cam/stream"},
        {true, true, "GET", "", 404, "no route "},
    };
    for (const GateCase& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        server->setAllowRemoteScreenshots(c.screenshots);
        server->setAllowRemoteFileBrowsing(c.fileBrowsing);
        const HTTPResponse answer = route(signedRequest(c.method, c.path, "phone-1"));
        EXPECT_EQ(answer.statusCode, c.status);
        EXPECT_EQ(answer.contentType, "application/json; charset=utf-8");
        EXPECT_TRUE(answer.extraHeaders.empty());
        EXPECT_FALSE(answer.forceClose);
        const nlohmann::json body = bodyJSON(answer);
        if (c.error.empty()) {
            EXPECT_EQ(body["ok"], true);
        } else {
            EXPECT_EQ(body, nlohmann::json({{"ok", false}, {"error", c.error}}));
        }
    }
}

TEST_F(ApiRouterTest, TheTableHoldsEveryRouteOfTheKitButThoseTheEngineServes) {
    std::multiset<std::string_view> tablePaths;
    std::set<ApiRoute> routes;
    for (const ApiRouteRow& row : apiRouteTable) {
        tablePaths.insert(row.path);
        routes.insert(row.route);
        EXPECT_TRUE(row.path.starts_with("/api/v2/")) << row.path;
    }
    EXPECT_EQ(routes.size(), apiRouteTable.size()) << "a route has two rows";
    std::multiset<std::string_view> expected(CVConstants::Route::all.begin(), CVConstants::Route::all.end());
    expected.erase(CVConstants::Route::camStream);
    expected.erase(CVConstants::Route::macFilesRaw);
    expected.insert("/api/v2/clip/batch");
    EXPECT_EQ(tablePaths, expected);
}

TEST_F(ApiRouterTest, EveryRowReachesItsHandlerWithTheRequestUnchanged) {
    struct Call {
        ApiRoute route;
        HttpRouteRequest request;
    };
    std::vector<Call> calls;
    std::map<ApiRoute, ApiRouter::RouteHandler> handlers;
    for (const ApiRouteRow& row : apiRouteTable) {
        handlers[row.route] = [&calls, route = row.route](HttpRouteRequest r, HttpResponder responder) {
            calls.push_back({route, r});
            HTTPResponse answer = jsonResponse(201, SimpleStatusResponse{true, "handled", std::nullopt});
            answer.extraHeaders["X-Test"] = "1";
            responder.respond(std::move(answer));
        };
    }
    makeRouter(std::move(handlers));

    const std::set<ApiRoute> own = {ApiRoute::ping, ApiRoute::status, ApiRoute::pair, ApiRoute::devices,
                                    ApiRoute::devicesRemove};
    for (const ApiRouteRow& row : apiRouteTable) {
        for (std::string_view method : row.methods) {
            if (method.empty()) continue;
            SCOPED_TRACE(std::string(method) + " " + std::string(row.path));
            calls.clear();
            HttpRouteRequest r = signedRequest(std::string(method), std::string(row.path), "phone-1", "n-1");
            r.head.queryItems = {{"q", "1"}};
            r.body = bytesOf("{\"x\":1}");
            r.transport = CVTransportKind::usb;
            const HTTPResponse answer = route(r);
            if (own.contains(row.route)) {
                // Served by the router itself; a handler handed in for them is not used.
                EXPECT_TRUE(calls.empty());
                continue;
            }
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].route, row.route);
            EXPECT_EQ(calls[0].request.head.method, method);
            EXPECT_EQ(calls[0].request.head.queryItems, r.head.queryItems);
            EXPECT_EQ(calls[0].request.body, r.body);
            EXPECT_EQ(calls[0].request.deviceID, "phone-1");
            EXPECT_EQ(calls[0].request.nonce, "n-1");
            EXPECT_EQ(calls[0].request.transport, CVTransportKind::usb);
            // Passed through as the handler gave it.
            EXPECT_EQ(answer.statusCode, 201);
            EXPECT_EQ(answer.extraHeaders, (HTTPHeaderMap{{"X-Test", "1"}}));
        }
    }
}

TEST_F(ApiRouterTest, RowsWithoutAServiceAnswerUnavailableNeverSuccess) {
    for (const ApiRouteRow& row : apiRouteTable) {
        if (row.route == ApiRoute::ping || row.route == ApiRoute::status || row.route == ApiRoute::pair ||
            row.route == ApiRoute::devices || row.route == ApiRoute::devicesRemove) {
            continue;
        }
        SCOPED_TRACE(std::string(row.path));
        const HTTPResponse answer =
            route(signedRequest(std::string(row.methods[0]), std::string(row.path), "p"));
        EXPECT_EQ(answer.statusCode, 500);
        EXPECT_EQ(bodyJSON(answer), nlohmann::json({{"ok", false}, {"error", "unavailable"}}));
    }
}

TEST_F(ApiRouterTest, AHandlerMayAnswerLaterFromAnotherThreadAndAThrowingOneAnswers500) {
    std::thread worker;
    makeRouter({
        {ApiRoute::cmd,
         [&worker](HttpRouteRequest, HttpResponder responder) {
             worker = std::thread([responder = std::move(responder)]() mutable {
                 responder.respond(jsonResponse(200, SimpleStatusResponse{true, "later", std::nullopt}));
             });
         }},
        {ApiRoute::vol, [](HttpRouteRequest, HttpResponder) { throw std::runtime_error("boom"); }},
    });

    std::promise<HTTPResponse> later;
    router->routeRequest(signedRequest("POST", "/api/v2/cmd", "p"),
                         HttpResponder([&](HTTPResponse response) { later.set_value(std::move(response)); }));
    auto future = later.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(bodyJSON(future.get())["message"], "later");
    worker.join();

    const HTTPResponse thrown = route(signedRequest("GET", "/api/v2/vol", "p"));
    EXPECT_EQ(thrown.statusCode, 500);
    EXPECT_EQ(bodyJSON(thrown)["ok"], false);
}

TEST_F(ApiRouterTest, OwnRoutesRunOnTheWorkExecutorAndAnswerFromThere) {
    std::vector<std::function<void()>> queued;
    ApiRouter::Services services;
    services.server = server;
    services.clock = clock;
    services.workExecutor = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
    router = std::make_shared<ApiRouter>(std::move(services));

    std::optional<HTTPResponse> answer;
    router->routeRequest(request("GET", "/api/v2/ping"),
                         HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
    EXPECT_FALSE(answer);
    ASSERT_EQ(queued.size(), 1u);
    // The work does not need the router any more.
    router.reset();
    queued[0]();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 200);

    // Work the executor drops still gets an answer: the engine's 500.
    queued.clear();
    makeRouter({});
    ApiRouter::Services dropping;
    dropping.server = server;
    dropping.workExecutor = [](std::function<void()>) {};
    router = std::make_shared<ApiRouter>(std::move(dropping));
    answer.reset();
    router->routeRequest(request("GET", "/api/v2/status"),
                         HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 500);
}

TEST_F(ApiRouterTest, ARequestInFlightKeepsTheServerUntilItIsAnswered) {
    std::vector<std::function<void()>> queued;
    std::thread worker;
    std::promise<void> letAnswer;
    std::shared_future<void> mayAnswer = letAnswer.get_future().share();
    ApiRouter::Services services = routerServices(
        {{ApiRoute::cmd, [&worker, mayAnswer](HttpRouteRequest, HttpResponder responder) {
              worker = std::thread([responder = std::move(responder), mayAnswer]() mutable {
                  mayAnswer.wait();
                  responder.respond(jsonResponse(200, SimpleStatusResponse{true, "late", std::nullopt}));
              });
          }}});
    services.workExecutor = [&](std::function<void()> work) { queued.push_back(std::move(work)); };
    router = std::make_shared<ApiRouter>(std::move(services));
    const std::weak_ptr<NetworkServer> weak = server;

    std::optional<HTTPResponse> ping;
    bool serverLiveAtPingAnswer = false;
    router->routeRequest(request("GET", "/api/v2/ping"), HttpResponder([&](HTTPResponse response) {
                             serverLiveAtPingAnswer = !weak.expired();
                             ping = std::move(response);
                         }));
    std::promise<bool> serverLiveAtCmdAnswer;
    router->routeRequest(signedRequest("POST", "/api/v2/cmd", "p"), HttpResponder([&](HTTPResponse) {
                             serverLiveAtCmdAnswer.set_value(!weak.expired());
                         }));
    // The owner lets the server go while both answers are outstanding.
    server->stop();
    server->drainQueues();
    server.reset();
    EXPECT_FALSE(weak.expired());

    ASSERT_EQ(queued.size(), 1u);
    queued[0]();
    queued.clear();
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->statusCode, 200);
    EXPECT_TRUE(serverLiveAtPingAnswer);
    EXPECT_FALSE(weak.expired()) << "only the command's answer should hold it now";

    letAnswer.set_value();
    worker.join();
    EXPECT_TRUE(serverLiveAtCmdAnswer.get_future().get());
    EXPECT_TRUE(weak.expired());

    // Once it is gone, nothing more is routed.
    std::optional<HTTPResponse> late;
    router->routeRequest(request("GET", "/api/v2/ping"),
                         HttpResponder([&](HTTPResponse response) { late = std::move(response); }));
    ASSERT_TRUE(late);
    EXPECT_EQ(late->statusCode, 500);
    EXPECT_EQ(bodyJSON(*late)["error"], "unavailable");
    server = NetworkServer::create(fakes.services(), uploads.path());  // for TearDown
}

}  // namespace
}  // namespace tavlin
