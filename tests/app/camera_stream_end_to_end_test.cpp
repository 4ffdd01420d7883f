// The phone's camera end to end: a simulated phone encodes 720p at 30 frames a second, upgrades a
// connection of the program's server and streams three seconds; the camera bridge decodes them into
// the camera extension running in the simulated host, and a video program there sees the phone's
// picture at the camera's 1920 x 1080. Time is the camera's and the bridge's manual clock, moved one
// frame at a time once the frame reached the camera.
#include <gtest/gtest.h>

#include "TavlinMac/app/app_service_factory.h"
#include "TavlinMac/app/unavailable_services.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "TavlinMac/transport/server/network_server.h"
#include "camera-extension/host/host_camera_devices.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/fake_proc_tree.h"
#include "tests/support/camera/h264_test_encoder.h"
#include "tests/support/camera/phone_camera_stream.h"
#include "tests/support/camera/simulated_camera_host.h"
#include "tests/support/fake_network_services.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr int32_t feederPid = 4100;
constexpr int32_t videoAppPid = 5000;
constexpr uint32_t userID = 1000;
const std::string programPath = "/opt/tavlin/bin/tavlin";

// The program's camera devices, counting the frames the bridge hands to the camera.
class CountingDevices final : public platform::CameraDevices {
  public:
    explicit CountingDevices(std::shared_ptr<platform::CameraDevices> inner) : inner_(std::move(inner)) {}

    std::vector<platform::CameraDeviceInfo> devices() override { return inner_->devices(); }
    bool setSinkFormat(const std::string& uid, size_t stream, size_t format) override {
        return inner_->setSinkFormat(uid, stream, format);
    }
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string& uid, size_t stream) override {
        auto queue = inner_->sinkQueue(uid, stream);
        return queue ? std::make_shared<Queue>(std::move(queue), enqueued_) : nullptr;
    }
    std::optional<std::string> startStream(const std::string& uid, size_t stream) override {
        return inner_->startStream(uid, stream);
    }
    void stopStream(const std::string& uid, size_t stream) override { inner_->stopStream(uid, stream); }

    int enqueued() const { return enqueued_->load(); }

  private:
    class Queue final : public platform::CameraSinkQueue {
      public:
        Queue(std::shared_ptr<platform::CameraSinkQueue> inner, std::shared_ptr<std::atomic<int>> count)
            : inner_(std::move(inner)), count_(std::move(count)) {}
        bool enqueue(platform::PixelBufferRef frame, double presentation, double duration) override {
            const bool queued = inner_->enqueue(std::move(frame), presentation, duration);
            if (queued) ++*count_;
            return queued;
        }
        bool full() const override { return inner_->full(); }

      private:
        std::shared_ptr<platform::CameraSinkQueue> inner_;
        std::shared_ptr<std::atomic<int>> count_;
    };

    std::shared_ptr<platform::CameraDevices> inner_;
    std::shared_ptr<std::atomic<int>> enqueued_ = std::make_shared<std::atomic<int>>(0);
};

class CameraStreamEndToEndTest : public ::testing::Test {
  protected:
    CameraStreamEndToEndTest() {
        proc.addProcess(feederPid, userID, programPath);
        proc.addProcess(videoAppPid, userID, "/usr/bin/video-call");
    }

    void SetUp() override {
        camera = std::make_unique<SimulatedCamera>(clock, proc.root(), SinkFeeder{userID, programPath});
        devices = std::make_shared<CountingDevices>(
            std::make_shared<camhost::HostCameraDevices>(camera->host, feederPid));
        WirelessCameraBridge::Dependencies dependencies;
        dependencies.devices = devices;
        dependencies.decoder = std::make_shared<platform::AvVideoDecoder>();
        dependencies.notifications =
            std::shared_ptr<platform::NotifyCenter>(std::shared_ptr<void>(), &camera->notifications);
        dependencies.defaults = std::make_shared<MemoryUserDefaults>();
        dependencies.clock = clock;
        dependencies.bundledBuild = "1";
        dependencies.logWriter = [](Logger::Level, std::string_view) {};
        bridge = WirelessCameraBridge::make(std::move(dependencies));

        // The program's factory makes the server; its hooks hand the camera streams to the bridge.
        AppServiceFactory::Hooks hooks;
        hooks.computerName = [] { return std::string("test-host"); };
        hooks.mic = std::make_shared<UnavailableMicBridge>();
        hooks.speaker = std::make_shared<UnavailableSpeakerBridge>();
        hooks.camera = bridge;
        hooks.cameraSink = bridge;
        hooks.serverMade = [this](const std::shared_ptr<NetworkServer>& made) { server = made; };
        const auto services = fakes.services();
        CoordinatorServiceFactory::ServerParts parts{
            services.deviceStore,          services.injectionEngine,   services.clipboardService,
            services.screenCaptureService, services.appCatalogService, nullptr,
            services.macMediaService,      services.macFileService};
        parts.frontAppMonitor = std::make_shared<QueryFrontAppMonitor>([] { return FrontAppSnapshot{}; });
        control = AppServiceFactory(hooks).makeNetworkServer(parts);
        ASSERT_TRUE(server);
        ASSERT_TRUE(server->start(0, 0, false).ok());
        // What the coordinator registers: the state and the demand go to the phones.
        bridge->setOnStateChange([this](const WirelessCameraService::StatusSnapshot& status) {
            server->broadcastCameraState(status);
        });
        bridge->setOnCamDemandChanged([this](bool active) { server->broadcastCameraDemand(active); });

        ASSERT_TRUE(phone.pairWith(*fakes.deviceStore, Clock::system()->now()));
        ASSERT_TRUE(phone.connectUDP(server->udpPort()));
        phone.sendPacket(CVPacket::heartbeat{0, 0});
        ASSERT_TRUE(phone.receivePacket(5.0));
    }

    void TearDown() override {
        if (server) server->stop();
        bridge.reset();
        control.reset();
        server.reset();
    }

    // The camera packets that reached the phone, in order.
    std::vector<CVPacket> cameraPackets() {
        std::vector<CVPacket> out;
        for (auto& packet : phone.receivePacketsUntilQuiet(0.4))
            if (std::holds_alternative<CVPacket::camDemand>(packet.value) ||
                std::holds_alternative<CVPacket::camState>(packet.value))
                out.push_back(std::move(packet));
        return out;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeProcTree proc;
    std::unique_ptr<SimulatedCamera> camera;
    std::shared_ptr<CountingDevices> devices;
    std::shared_ptr<WirelessCameraBridge> bridge;
    FakeNetworkServices fakes;
    std::shared_ptr<NetworkServer> server;
    std::shared_ptr<CoordinatorServer> control;
    SimulatedPhone phone{"phone-1"};
};

TEST_F(CameraStreamEndToEndTest, ThePhonesPictureReachesAVideoProgramThroughTheServerAndTheBridge) {
    auto encoder = test::H264TestEncoder::make(1280, 720, 30);
    if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";

    VideoAppClient app(*camera, videoAppPid);
    ASSERT_FALSE(app.start());
    std::vector<bool> demand;
    for (const auto& packet : cameraPackets())
        if (auto* d = std::get_if<CVPacket::camDemand>(&packet.value)) demand.push_back(d->active);
    ASSERT_FALSE(demand.empty());
    EXPECT_TRUE(demand.back());

    test::PhoneCameraStream stream(phone);
    ASSERT_TRUE(stream.open(server->tcpPort()));
    // Sends frame `index` and waits until the bridge has handed it to the camera.
    const auto sendFrame = [&](int index) {
        const auto sample = encoder->encode(test::testPattern(1280, 720, index));
        if (!sample) return false;
        return stream.send(test::recordFieldsOf(*sample, 1280, 720)) &&
               waitUntil([&] { return devices->enqueued() == index + 1; });
    };
    bool sawStreaming = false;
    for (int index = 0; index < 90; ++index) {
        ASSERT_TRUE(sendFrame(index)) << "frame " << index;
        camera->settle();
        clock->advance(1.0 / 30);
        if (index == 0)
            for (const auto& packet : cameraPackets())
                if (auto* state = std::get_if<CVPacket::camState>(&packet.value))
                    sawStreaming = sawStreaming || state->streaming;
    }
    EXPECT_TRUE(sawStreaming);
    const auto status = bridge->refreshStatusSnapshot();
    EXPECT_EQ(status.statusCode(), "streaming");
    EXPECT_EQ(status.fps, 30);

    // The video program shows the phone's picture at its format's size.
    const auto frames = camera->frames();
    ASSERT_FALSE(frames.empty());
    const auto& picture = frames.back().sample->image;
    ASSERT_EQ(picture->width(), 1920);
    ASSERT_EQ(picture->height(), 1080);
    // The middle of the fifth colour bar, half way down: luma 106, Cb 202, Cr 222 in the pattern.
    const int x = 1920 * 9 / 16;
    const int y = 1080 / 2;
    const int luma = picture->plane(0)[size_t(y) * size_t(picture->bytesPerRow(0)) + size_t(x)];
    const uint8_t* chroma =
        picture->plane(1) + size_t(y / 2) * size_t(picture->bytesPerRow(1)) + size_t(x / 2 * 2);
    EXPECT_NEAR(luma, 106, 8);
    EXPECT_NEAR(chroma[0], 202, 8);
    EXPECT_NEAR(chroma[1], 222, 8);

    // The stream is the bridge's: it outlives the server's stop and a new start.
    server->stop();
    ASSERT_TRUE(server->start(0, 0, false).ok());
    EXPECT_TRUE(sendFrame(90));
    ASSERT_TRUE(phone.connectUDP(server->udpPort()));
    phone.sendPacket(CVPacket::heartbeat{1, 0});
    ASSERT_TRUE(phone.receivePacket(5.0));

    app.stop();
    demand.clear();
    for (const auto& packet : cameraPackets())
        if (auto* d = std::get_if<CVPacket::camDemand>(&packet.value)) demand.push_back(d->active);
    ASSERT_FALSE(demand.empty());
    EXPECT_FALSE(demand.back());
}

TEST_F(CameraStreamEndToEndTest, RemovingThePhoneEndsItsCameraStream) {
    auto encoder = test::H264TestEncoder::make(1280, 720, 30);
    if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";
    VideoAppClient app(*camera, videoAppPid);
    ASSERT_FALSE(app.start());
    test::PhoneCameraStream stream(phone);
    ASSERT_TRUE(stream.open(server->tcpPort()));
    for (int index = 0; index < 3; ++index) {
        const auto sample = encoder->encode(test::testPattern(1280, 720, index));
        ASSERT_TRUE(sample);
        ASSERT_TRUE(stream.send(test::recordFieldsOf(*sample, 1280, 720)));
        ASSERT_TRUE(waitUntil([&] { return devices->enqueued() == index + 1; })) << index;
        camera->settle();
    }
    const auto sinkStops = [&] {
        int stops = 0;
        for (const auto& line : camera->logLines()) stops += line == "Sink stream stopped";
        return stops;
    };
    const int stopsBefore = sinkStops();

    ASSERT_TRUE(fakes.deviceStore->removeDevice(phone.deviceID()));
    // The phone sees its stream closed and the camera's feed stops.
    EXPECT_TRUE(phone.waitForClose(5.0));
    EXPECT_TRUE(waitUntil([&] { return sinkStops() > stopsBefore; }));
    EXPECT_TRUE(waitUntil([&] { return !bridge->refreshStatusSnapshot().isStreamingVideo; }));
    EXPECT_EQ(devices->enqueued(), 3);
    app.stop();
}

}  // namespace
}  // namespace tavlin
