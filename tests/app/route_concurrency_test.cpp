// The program's route groups behind a running server, driven over loopback by several phones: one
// phone's slow request holds only what must wait for it, and the server's stop ends the routes' work.
// Slow work is held by stand-ins until the test lets it go, so every check is about order, not time.
#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "TavlinMac/api/install_api_router.h"
#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/commands/command_route.h"
#include "tests/api/api_router_fixture.h"
#include "tests/commands/command_fixture.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

// Lets the work that waits on it go once the test opens it; it stays open.
class Hold {
  public:
    // Counts the arrival, then waits.
    void arriveAndWait() {
        std::unique_lock lock(mutex_);
        ++arrived_;
        changed_.wait(lock, [&] { return open_; });
    }
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        changed_.notify_all();
    }
    int arrived() const {
        std::lock_guard lock(mutex_);
        return arrived_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    int arrived_ = 0;
    bool open_ = false;
};

// A clipboard whose reads wait until the test lets them go; then it holds a short text.
class HeldClipboard final : public ClipboardService {
  public:
    ClipboardPayload readPayload(int64_t, int64_t, bool) override {
        reads.arriveAndWait();
        ClipboardPayload payload;
        payload.ok = true;
        payload.kind = ClipboardKind::text;
        payload.mimeType = "text/plain";
        payload.fileName = "clipboard.txt";
        payload.text = "held text";
        payload.byteCount = 9;
        return payload;
    }
    CopyResult copyFileToPasteboard(const std::filesystem::path&, const std::string&) override {
        return {"file", true, std::nullopt};
    }

    Hold reads;
};

// Window drags that record their start and end; each waits until the test lets them go.
class HeldWindows final : public UnsupportedSystemInterface {
  public:
    SystemActionOutcome winDrag(double dx, double, double) override {
        record("begin " + shortNumber(dx));
        drags.arriveAndWait();
        record("end " + shortNumber(dx));
        return {true, std::string("drag"), std::nullopt};
    }
    std::vector<std::string> lines() const {
        std::lock_guard lock(mutex_);
        return lines_;
    }

    Hold drags;

  private:
    void record(std::string line) {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(line));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class ListingCatalog final : public AppCatalogService {
  public:
    std::vector<CatalogAppEntry> listApps() override {
        return {{"Files", "/usr/share/applications/org.files.desktop", std::string("org.files")}};
    }
};

constexpr std::string_view kBoundary = "TavlinTestBoundary";

std::string multipartBody() {
    return "--" + std::string(kBoundary) +
           "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"note.txt\"\r\n"
           "Content-Type: text/plain\r\n\r\nhello\r\n--" +
           std::string(kBoundary) + "--\r\n";
}

class RouteConcurrencyTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        server->setOnSensitiveActivity([this](RemoteSensitiveActivityKind kind) {
            if (kind == RemoteSensitiveActivityKind::fileUpload) uploads.arriveAndWait();
        });

        StoredShot shot;
        shot.id = "s00000001";
        capture->addShot(shot);
        capture->setCaptureResult({shot, "sck", std::nullopt, {}});

        // The program's groups on the router's own executors, as the program builds them.
        ApiRouter::Services services = routerServices();
        services.clock = nullptr;
        services.workExecutor = nullptr;
        executors = std::make_shared<RouteExecutors>();
        services.executors = executors;

        auto sharing = std::make_shared<SharingContext>(*makeSharingContext(server));
        sharing->clipboard = clipboard;
        sharing->capture = capture;
        addSharingRoutes(services, sharing);

        auto inlineContext = std::make_shared<InlineRouteContext>(*makeInlineRouteContext(server));
        inlineContext->catalog = std::make_shared<ListingCatalog>();
        addInlineRoutes(services, inlineContext);

        auto commands = std::make_shared<CommandContext>();
        commands->engine = std::make_shared<RecordingCommandEngine>(fakes.log);
        commands->systemInterface = windows;
        commands->bridges = makeStandInMediaBridges(fakes.wirelessMicService);
        commands->audio = fakes.systemAudioPowerService;
        commands->frontApp = fakes.frontAppMonitor;
        addCommandRoutes(services, commands);

        router = std::make_shared<ApiRouter>(std::move(services));
        installApiRouter(*server, router);
        ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
    }

    void TearDown() override {
        // Nothing stays held, whatever a test left.
        clipboard->reads.open();
        uploads.open();
        windows->drags.open();
        ApiRouterTest::TearDown();
    }

    // A phone paired with the server's store and connected.
    std::unique_ptr<SimulatedPhone> connectedPhone(const std::string& id) {
        auto phone = std::make_unique<SimulatedPhone>(id);
        EXPECT_TRUE(phone->pairWith(*fakes.deviceStore, Clock::system()->now()));
        EXPECT_TRUE(phone->connect(server->tcpPort()));
        return phone;
    }

    // Another connection of the same phone.
    std::unique_ptr<SimulatedPhone> secondConnection(const SimulatedPhone& phone) {
        auto other = std::make_unique<SimulatedPhone>(phone.deviceID());
        other->setSecret(phone.secret());
        EXPECT_TRUE(other->connect(server->tcpPort()));
        return other;
    }

    // A clipboard read on one connection and a multipart upload on another, each held once it has
    // reached the stand-in that waits.
    ::testing::AssertionResult holdReadAndUpload(SimulatedPhone& reader, SimulatedPhone& uploader) {
        if (!reader.send(reader.buildRequest("GET", "/api/v2/clip/get")) ||
            !waitUntil([&] { return clipboard->reads.arrived() == 1; })) {
            return ::testing::AssertionFailure() << "the clipboard read did not arrive";
        }
        const PhoneHeaders type = {
            {"Content-Type", "multipart/form-data; boundary=" + std::string(kBoundary)}};
        if (!uploader.send(uploader.buildRequest("POST", "/api/v2/upload", multipartBody(), {}, type)) ||
            !waitUntil([&] { return uploads.arrived() == 1; })) {
            return ::testing::AssertionFailure() << "the upload did not arrive";
        }
        return ::testing::AssertionSuccess();
    }

    std::shared_ptr<HeldClipboard> clipboard = std::make_shared<HeldClipboard>();
    std::shared_ptr<FakeScreenCaptureService> capture = std::make_shared<FakeScreenCaptureService>();
    std::shared_ptr<HeldWindows> windows = std::make_shared<HeldWindows>();
    std::shared_ptr<RouteExecutors> executors;
    Hold uploads;
};

TEST_F(RouteConcurrencyTest, AnotherPhoneIsAnsweredWhileOnePhonesClipboardReadAndUploadAreHeld) {
    auto reader = connectedPhone("phone-reader");
    auto uploader = secondConnection(*reader);
    auto other = connectedPhone("phone-other");

    ASSERT_TRUE(holdReadAndUpload(*reader, *uploader));

    // All answered while the read and the upload are still held.
    const auto shot = other->request("GET", "/api/v2/shot");
    ASSERT_TRUE(shot);
    EXPECT_EQ(shot->status, 200);
    EXPECT_EQ(shot->json()["ok"], true);
    EXPECT_EQ(shot->json()["shots"][0]["id"], "s00000001");

    const auto apps = other->request("GET", "/api/v2/apps");
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->status, 200);
    EXPECT_EQ(apps->json()["apps"][0]["bundle_id"], "org.files");

    fakes.log->clear();
    const auto move = other->request("GET", "/api/v2/cmd?c=move&dx=3");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->status, 200);
    EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"move none 1 3 0"});

    // The held work then finishes and answers its own phone.
    clipboard->reads.open();
    uploads.open();
    const auto read = reader->readResponse();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
    EXPECT_EQ(read->json()["text"], "held text");
    const auto uploaded = uploader->readResponse();
    ASSERT_TRUE(uploaded);
    EXPECT_EQ(uploaded->status, 200);
    EXPECT_EQ(uploaded->json()["files"][0]["name"], "note.txt");
}

TEST_F(RouteConcurrencyTest, WindowWritesRunOneAtATimeInOrderWhileOtherCommandsGoOn) {
    auto first = connectedPhone("phone-first");
    auto second = connectedPhone("phone-second");
    auto pointer = connectedPhone("phone-pointer");

    ASSERT_TRUE(first->send(first->buildRequest("GET", "/api/v2/cmd?c=winact&dx=1")));
    ASSERT_TRUE(waitUntil([&] { return windows->drags.arrived() == 1; }));
    ASSERT_TRUE(second->send(second->buildRequest("GET", "/api/v2/cmd?c=winact&dx=2")));

    const auto move = pointer->request("GET", "/api/v2/cmd?c=move&dx=5");
    ASSERT_TRUE(move);
    EXPECT_EQ(move->status, 200);
    // The second drag waits behind the first.
    EXPECT_EQ(windows->lines(), std::vector<std::string>{"begin 1"});

    windows->drags.open();
    const auto firstAnswer = first->readResponse();
    const auto secondAnswer = second->readResponse();
    ASSERT_TRUE(firstAnswer && secondAnswer);
    EXPECT_EQ(firstAnswer->status, 200);
    EXPECT_EQ(secondAnswer->status, 200);
    EXPECT_EQ(windows->lines(), (std::vector<std::string>{"begin 1", "end 1", "begin 2", "end 2"}));
}

TEST_F(RouteConcurrencyTest, TheServersStopEndsTheRouteWorkAndTheRoutesServeAgainAfterARestart) {
    auto reader = connectedPhone("phone-reader");
    auto uploader = secondConnection(*reader);
    auto waiting = connectedPhone("phone-waiting");

    ASSERT_TRUE(holdReadAndUpload(*reader, *uploader));
    // Queued behind the held read.
    ASSERT_TRUE(waiting->send(waiting->buildRequest("GET", "/api/v2/clip")));

    std::thread stopper([&] { server->stop(); });
    // The stop closes every connection first; what they asked for gets no answer on them.
    EXPECT_TRUE(reader->waitForClose());
    EXPECT_TRUE(uploader->waitForClose());
    EXPECT_TRUE(waiting->waitForClose());
    // The work under way finishes, and the stop returns once it has.
    clipboard->reads.open();
    uploads.open();
    stopper.join();
    EXPECT_EQ(executors->threadCount(), 0u);

    ASSERT_TRUE(server->start(0, 0, false, 15, 5).ok());
    auto again = connectedPhone("phone-again");
    const auto apps = again->request("GET", "/api/v2/apps");
    ASSERT_TRUE(apps);
    EXPECT_EQ(apps->status, 200);
    const auto read = again->request("GET", "/api/v2/clip/get");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->status, 200);
}

}  // namespace
}  // namespace tavlin
