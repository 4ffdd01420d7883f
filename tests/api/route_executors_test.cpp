// The threads the router's rows run on: the pool's size, and what the router's stop does to work that
// waits and to work under way.
#include "TavlinMac/api/route_executors.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <thread>
#include <utility>

#include "TavlinMac/api/route_replies.h"
#include "tests/api/api_router_fixture.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

TEST(RouteExecutorsTest, ThePoolHasAThreadPerHardwareThreadWithinItsBounds) {
    const struct {
        unsigned hardwareThreads;
        size_t poolThreads;
    } cases[] = {{0, 4}, {1, 4}, {2, 4}, {4, 4}, {6, 6}, {8, 8}, {16, 16}, {17, 16}, {256, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hardwareThreads);
        EXPECT_EQ(RouteExecutors::poolSize(c.hardwareThreads), c.poolThreads);
    }
}

// Answers once the test lets it.
class HeldHandler {
  public:
    RouteHandler handler() {
        return [this](HttpRouteRequest, HttpResponder responder) {
            started_.count_down();
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return released_; });
            lock.unlock();
            responder.respond(okReply());
        };
    }
    void waitUntilStarted() { started_.wait(); }
    void release() {
        {
            std::lock_guard lock(mutex_);
            released_ = true;
        }
        changed_.notify_all();
    }

  private:
    std::latch started_{1};
    std::mutex mutex_;
    std::condition_variable changed_;
    bool released_ = false;
};

class RouterStopTest : public ApiRouterTest {
  protected:
    // The answer of a request routed now, once it comes.
    std::future<HTTPResponse> routeLater(std::string path) {
        auto answer = std::make_shared<std::promise<HTTPResponse>>();
        std::future<HTTPResponse> future = answer->get_future();
        router->routeRequest(
            signedRequest("GET", std::move(path), "phone"),
            HttpResponder([answer](HTTPResponse response) { answer->set_value(std::move(response)); }));
        return future;
    }

    static bool ready(const std::future<HTTPResponse>& future) {
        return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    }
};

TEST_F(RouterStopTest, StopAnswersTheQueuedRequestsWaitsForTheRunningOneAndServesAgainAfterwards) {
    auto executors = std::make_shared<RouteExecutors>();
    HeldHandler held;
    ApiRouter::Services services = routerServices();
    services.executors = executors;
    services.workExecutor = nullptr;  // the router's own routes on the pool
    // Two rows behind one gate: the second request waits for the first.
    services.routes = {routeRow(ApiRoute::clip, held.handler(), executors->work().clipboard),
                       routeRow(
                           ApiRoute::clipGet, [](HttpRouteRequest, HttpResponder r) { r.respond(okReply()); },
                           executors->work().clipboard)};
    router = std::make_shared<ApiRouter>(std::move(services));

    std::future<HTTPResponse> running = routeLater("/api/v2/clip");
    held.waitUntilStarted();
    std::future<HTTPResponse> queued = routeLater("/api/v2/clip/get");
    // The pool is not behind the gate.
    std::future<HTTPResponse> pinged = routeLater("/api/v2/ping");
    EXPECT_EQ(pinged.get().statusCode, 200);

    std::thread stopper([&] { router->stop(); });
    // The queued request is answered with an error before the running one is let go.
    EXPECT_TRUE(waitUntil([&] { return ready(queued); }));
    EXPECT_FALSE(ready(running));
    held.release();
    stopper.join();
    EXPECT_EQ(queued.get().statusCode, 500);
    EXPECT_EQ(running.get().statusCode, 200);
    EXPECT_EQ(executors->threadCount(), 0u);

    // Requests after the stop run on new threads.
    EXPECT_EQ(routeLater("/api/v2/clip/get").get().statusCode, 200);
}

TEST_F(RouterStopTest, WorkHandedToTheExecutorsOfAGoneRouterIsAnsweredWithAnError) {
    const RouteWork work = [] {
        RouteExecutors executors;
        return executors.work();
    }();
    std::optional<HTTPResponse> answer;
    onExecutor([](HttpRouteRequest, HttpResponder r) { r.respond(okReply()); }, work.pool)(
        signedRequest("GET", "/api/v2/apps", "phone"),
        HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->statusCode, 500);
}

}  // namespace
}  // namespace tavlin
