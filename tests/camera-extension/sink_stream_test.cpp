// The sink's pull loop in the simulated host: who may feed it, generations, stops, disconnects,
// property clamps and the retry after a failed consume.
#include <gtest/gtest.h>

#include "camera-extension/host/host_camera_devices.h"
#include "tests/support/camera/fake_proc_tree.h"
#include "tests/support/camera/simulated_camera_host.h"

namespace tavlin {
namespace {

using namespace camhost;

constexpr uint32_t ourUid = 1000;
const std::string ourProgram = "/opt/tavlin/bin/tavlin";

class SinkStreamTest : public ::testing::Test {
  protected:
    SinkStreamTest() {
        proc.addProcess(4100, ourUid, ourProgram);
        proc.addProcess(4200, ourUid, ourProgram);
        proc.addProcess(4300, 1001, ourProgram);
        proc.addProcess(4400, ourUid, "/usr/bin/other-feeder");
        proc.addProcess(5000, ourUid, "/usr/bin/video-call");
    }

    ClientRef connect(int32_t pid) { return camera.host->connectClient(pid); }
    size_t sent() const { return camera.frames().size(); }
    // A reader, so forwarded frames show up as sent.
    void watch() {
        app = std::make_unique<VideoAppClient>(camera, 5000);
        ASSERT_FALSE(app->start());
        camera.settle();
        camera.host->clearSent();
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    FakeProcTree proc;
    SimulatedCamera camera{clock, proc.root(), SinkFeeder{ourUid, ourProgram}};
    std::unique_ptr<VideoAppClient> app;
};

TEST_F(SinkStreamTest, StartWithoutAClientFailsThenSucceedsOnceAuthorized) {
    auto& sink = camera.sink();
    const auto error = sink.startStream();
    ASSERT_TRUE(error);
    EXPECT_EQ(error->domain, "TavlinCamera");
    EXPECT_EQ(error->code, -1);
    EXPECT_EQ(error->description, "No sink client");
    EXPECT_EQ(camera.logLines().back(), "Sink startStream failed: no CMIOExtensionClient available");

    const auto feeder = connect(4100);
    EXPECT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    EXPECT_EQ(sink.generation(), 2u);
    EXPECT_EQ(camera.logLines().back(), "Sink stream started generation=2");
}

TEST_F(SinkStreamTest, OnlyThisProgramRunByThisUserMayFeed) {
    struct Case {
        int32_t pid;
        bool allowed;
    };
    for (const auto& [pid, allowed] : {Case{4100, true}, Case{4300, false}, Case{4400, false}}) {
        const auto client = connect(pid);
        ASSERT_TRUE(client) << pid;
        EXPECT_EQ(camera.sink().authorizedToStartStream(client), allowed) << pid;
        EXPECT_EQ(!camera.host->startStream(client, camera.sinkStream()), allowed) << pid;
        camera.host->disconnectClient(client);
    }
    // Reading stays open to every program.
    EXPECT_FALSE(camera.host->startStream(connect(4400), camera.sourceStream()));
}

TEST_F(SinkStreamTest, FramesFlowFromTheFeedQueueToReaders) {
    watch();
    const auto feeder = connect(4100);
    ASSERT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(camera.host->enqueue(feeder, sampleOf(solidPicture(1920, 1080, 50, 128, 128))));
    // The first buffer meets the waiting consume, which found nothing more then: the next pull comes
    // 2 ms later and takes the rest back to back.
    camera.settle();
    EXPECT_EQ(sent(), 1u);
    clock->advance(0.002);
    camera.settle();
    EXPECT_EQ(sent(), 3u);
    EXPECT_EQ(camera.host->scheduledOutputs(), 3u);
    clock->advance(0.002);
    camera.settle();
    EXPECT_EQ(camera.host->pendingConsumes(), 1u);  // the loop waits for the next buffer
}

TEST_F(SinkStreamTest, TwoStartsLeaveOneLoop) {
    watch();
    const auto feeder = connect(4100);
    ASSERT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    ASSERT_FALSE(camera.sink().startStream());
    EXPECT_EQ(camera.logLines().back(), "Sink stream started generation=2");
    // The first loop's consume is still waiting; it delivers, then ends.
    EXPECT_EQ(camera.host->pendingConsumes(), 2u);
    camera.host->enqueue(feeder, sampleOf(solidPicture(1920, 1080, 50, 128, 128)));
    camera.host->enqueue(feeder, sampleOf(solidPicture(1920, 1080, 50, 128, 128)));
    camera.settle();
    clock->advance(0.002);
    camera.settle();
    EXPECT_EQ(sent(), 2u);
    EXPECT_EQ(camera.host->pendingConsumes(), 1u);
}

TEST_F(SinkStreamTest, StopWithAConsumeOutstandingForwardsItAndPullsNoMore) {
    watch();
    const auto feeder = connect(4100);
    ASSERT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    ASSERT_EQ(camera.host->pendingConsumes(), 1u);
    camera.host->stopStream(feeder, camera.sinkStream());
    EXPECT_EQ(camera.logLines().back(), "Sink stream stopped");
    camera.host->enqueue(feeder, sampleOf(solidPicture(1920, 1080, 50, 128, 128)));
    camera.settle();
    clock->advance(0.1);
    camera.settle();
    EXPECT_EQ(sent(), 1u);
    EXPECT_EQ(camera.host->pendingConsumes(), 0u);
    const size_t calls = camera.host->consumeCalls();
    clock->advance(1.0);
    camera.settle();
    EXPECT_EQ(camera.host->consumeCalls(), calls);
}

TEST_F(SinkStreamTest, OnlyTheRecordedFeedersDisconnectEndsTheLoop) {
    const auto feeder = connect(4100);
    const auto other = connect(4200);
    ASSERT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    const uint64_t running = camera.sink().generation();
    camera.sink().forgetClient(other);
    EXPECT_EQ(camera.sink().generation(), running);
    camera.host->disconnectClient(feeder);
    EXPECT_GT(camera.sink().generation(), running);
    // With no recorded client the next start takes the first streaming client.
    ASSERT_FALSE(camera.host->startStream(other, camera.sinkStream()));
    camera.sink().forgetClient(other);
    EXPECT_FALSE(camera.sink().startStream());
}

TEST_F(SinkStreamTest, PropertiesAreClampedOrStoredAsGiven) {
    struct Case {
        PropertyKey key;
        int64_t asked;
        int64_t stored;
    };
    for (const auto& [key, asked, stored] :
         {Case{PropertyKey::streamSinkBufferQueueSize, 0, 1},
          Case{PropertyKey::streamSinkBufferQueueSize, 20, 8},
          Case{PropertyKey::streamSinkBuffersRequiredForStartup, 9, 4},
          Case{PropertyKey::streamSinkBuffersRequiredForStartup, 0, 1},
          Case{PropertyKey::streamSinkEndOfData, -5, -5}, Case{PropertyKey::streamActiveFormatIndex, 7, 1}}) {
        EXPECT_TRUE(camera.sink().setStreamProperties({{key, asked}}));
        EXPECT_EQ(std::get<int64_t>(camera.sink().streamProperties({key}).at(key)), stored) << asked;
    }
    EXPECT_EQ(camera.sink().streamProperties(camera.sink().availableProperties()).size(), 6u);
}

TEST_F(SinkStreamTest, AFailedConsumeIsRetriedAfter25Milliseconds) {
    const auto feeder = connect(4100);
    camera.host->failConsumes(1);
    ASSERT_FALSE(camera.host->startStream(feeder, camera.sinkStream()));
    camera.settle();
    EXPECT_EQ(camera.host->consumeCalls(), 1u);
    clock->advance(0.024);
    camera.settle();
    EXPECT_EQ(camera.host->consumeCalls(), 1u);
    clock->advance(0.001);
    camera.settle();
    EXPECT_EQ(camera.host->consumeCalls(), 2u);
    EXPECT_EQ(camera.host->pendingConsumes(), 1u);
    // Then the normal pace: buffers waiting are pulled back to back.
    for (int i = 0; i < 3; ++i) camera.host->enqueue(feeder, sampleOf(solidPicture(1920, 1080, 50, 128, 128)));
    camera.settle();
    clock->advance(0.002);
    camera.settle();
    EXPECT_EQ(camera.host->consumeCalls(), 4u);
    EXPECT_EQ(camera.host->queued(feeder), 0u);
}

TEST_F(SinkStreamTest, TheProgramFeedsThroughItsCameraDevices) {
    watch();
    HostCameraDevices devices(camera.host, 4100);
    const auto list = devices.devices();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uid, "com.oxenfold.tavlin.mac.camera.device");
    EXPECT_EQ(list[0].name, "Tavlin Camera");
    EXPECT_TRUE(list[0].runningSomewhere);
    ASSERT_EQ(list[0].streams.size(), 2u);
    EXPECT_EQ(list[0].streams[0].direction, platform::CameraStreamDirection::input);
    EXPECT_EQ(list[0].streams[1].direction, platform::CameraStreamDirection::output);
    EXPECT_EQ(list[0].streams[1].formats[1], (platform::CameraFormatSize{1280, 720}));

    EXPECT_FALSE(devices.sinkQueue(list[0].uid, 0));
    auto queue = devices.sinkQueue(list[0].uid, 1);
    ASSERT_TRUE(queue);
    EXPECT_TRUE(devices.setSinkFormat(list[0].uid, 1, 1));
    EXPECT_FALSE(devices.setSinkFormat(list[0].uid, 1, 2));
    ASSERT_FALSE(devices.startStream(list[0].uid, 1));
    EXPECT_TRUE(queue->enqueue(solidPicture(1920, 1080, 90, 128, 128), 0, 1.0 / 30));
    camera.settle();
    EXPECT_EQ(sent(), 1u);
    devices.stopStream(list[0].uid, 1);
}

}  // namespace
}  // namespace tavlin
