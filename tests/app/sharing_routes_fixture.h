#pragma once

// The sharing routes in the API router, with the recording clipboard and capture fakes, the
// fixture's selection frame and manual clock, and a recorded key lane. Requests are answered inline;
// main-thread tasks run at once unless a test holds them.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/app/route_groups.h"
#include "tests/api/api_router_fixture.h"
#include "tests/support/fake_clipboard_service.h"
#include "tests/support/fake_screen_capture_service.h"

namespace tavlin {

class SharingRoutesTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        server->setOnSensitiveActivity(
            [this](RemoteSensitiveActivityKind kind) { activity.push_back(kind); });
        installRoutes(context());
    }

    // The program's context for the fixture's server, with the fakes in place of its services.
    SharingContext context() {
        SharingContext c = *makeSharingContext(server);
        c.clipboard = clipboard;
        c.capture = capture;
        c.macMedia = media;
        c.selectionFrame = fakes.selectionFrameOverlay;
        c.clock = clock;
        c.keyCombo = [this](const std::string& spec, int count) {
            keys.push_back(spec + " x" + std::to_string(count));
        };
        c.keyComboSync = [this](const std::string& spec, int count) {
            keys.push_back(spec + " x" + std::to_string(count) + " sync at " +
                           std::to_string(clock->monotonic()));
        };
        c.mainActor = [this](std::function<void()> task) {
            if (holdMainTasks) {
                mainTasks.push_back(std::move(task));
            } else {
                task();
            }
        };
        return c;
    }

    void installRoutes(SharingContext c) {
        ApiRouter::Services services = routerServices();
        addSharingRoutes(services, std::make_shared<const SharingContext>(std::move(c)),
                         [](std::function<void()> work) { work(); });
        router = std::make_shared<ApiRouter>(std::move(services));
    }

    HTTPResponse get(std::string path, std::map<std::string, std::string> query = {}) {
        HttpRouteRequest r = signedRequest("GET", std::move(path), "phone");
        for (auto& [key, value] : query) r.head.queryItems[key] = value;
        return route(std::move(r));
    }

    HTTPResponse post(std::string path, std::string_view body, std::string contentType = "application/json") {
        HttpRouteRequest r = signedRequest("POST", std::move(path), "phone");
        r.body = bytesOf(body);
        if (!contentType.empty()) r.head.headers["content-type"] = std::move(contentType);
        return route(std::move(r));
    }

    static std::string header(const HTTPResponse& response, const std::string& name) {
        const auto found = response.extraHeaders.find(name);
        return found == response.extraHeaders.end() ? "<absent>" : found->second;
    }

    static std::string bodyString(const HTTPResponse& response) {
        return {response.body.begin(), response.body.end()};
    }

    std::shared_ptr<FakeClipboardService> clipboard = std::make_shared<FakeClipboardService>();
    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>();
    std::shared_ptr<MacMediaService> media;
    std::vector<std::string> keys;
    std::vector<RemoteSensitiveActivityKind> activity;
    bool holdMainTasks = false;
    std::vector<std::function<void()>> mainTasks;
};

inline void expectErrorReply(const HTTPResponse& response, int status, const std::string& error) {
    EXPECT_EQ(response.statusCode, status);
    const nlohmann::json body = bodyJSON(response);
    EXPECT_EQ(body["ok"], false);
    EXPECT_EQ(body["error"], error);
}

}  // namespace tavlin
