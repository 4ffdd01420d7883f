// The loopback host on fake device nodes: discovery through a fake sysfs tree, the frames it writes,
// a reader that stalls, and readers found from processes or from the driver's client count.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "camera-extension/host/v4l2/v4l2_camera_host.h"
#include "camera-extension/tavlin_camera_provider_source.h"
#include "platform/ffmpeg/sws_pixel_transfer.h"
#include "platform/processes.h"
#include "tests/support/camera/fake_loopback_node.h"
#include "tests/support/camera/simulated_camera_host.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using namespace camhost;

constexpr size_t frameBytes = 1920 * 1080 * 3 / 2;

// A sysfs tree and a /dev folder with the given devices; each node a regular file unless `fifo`.
struct FakeVideoTree {
    TempDir dir{"tavlin-v4l2"};
    VideoDeviceTree tree{(dir.path() / "sys").string(), (dir.path() / "dev").string()};

    std::string add(const std::string& name, const std::string& label, bool fifo = false) {
        std::filesystem::create_directories(dir.path() / "sys" / name);
        std::filesystem::create_directories(dir.path() / "dev");
        std::ofstream(dir.path() / "sys" / name / "name") << label << "\n";
        const auto node = (dir.path() / "dev" / name).string();
        if (fifo)
            ::mkfifo(node.c_str(), 0600);
        else
            std::ofstream{node};
        return node;
    }
};

std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The camera extension on a loopback host.
struct LoopbackCamera {
    LoopbackCamera(const VideoDeviceTree& tree, std::shared_ptr<FakeLoopbackOpener> opener)
        : host(std::make_shared<V4l2CameraHost>(clock, V4l2HostOptions{tree, "/proc", opener, 0})),
          environment{
              *host, notifications, std::make_shared<platform::SwsPixelTransfer>(), SinkFeeder::self(), {}},
          provider(environment) {
        host->serve(provider.provider());
        demand =
            notifications.observe(std::string(CamExtConfig::demandOnNotification), [this] { ++demandOn; });
        noDemand =
            notifications.observe(std::string(CamExtConfig::demandOffNotification), [this] { ++demandOff; });
    }
    ~LoopbackCamera() { host->detach(); }
    ExtensionStream& sourceStream() { return *provider.deviceSource().sourceStreamSource()->stream(); }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    platform::InProcessNotifyCenter notifications;
    std::shared_ptr<V4l2CameraHost> host;
    CameraExtensionEnvironment environment;
    TavlinCameraProviderSource provider;
    std::atomic<int> demandOn{0};
    std::atomic<int> demandOff{0};
    std::unique_ptr<platform::NotifyCenter::Observation> demand, noDemand;
};

TEST(LoopbackDiscovery, FindsOurLabelOnTheLoopbackDriverOnly) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> devices;
        std::string driver;
        std::string found;  // empty: none
    };
    const Case cases[] = {
        {{{"video0", "Integrated Webcam"}, {"video2", "Tavlin Camera"}}, "v4l2 loopback", "video2"},
        {{{"video0", "Tavlin Camera"}, {"video1", "Tavlin Camera"}}, "v4l2 loopback", "video0"},
        {{{"video0", "Tavlin Camera"}}, "uvcvideo", ""},
        {{{"video0", "Other Loopback"}}, "v4l2 loopback", ""},
        {{}, "v4l2 loopback", ""},
    };
    for (const auto& c : cases) {
        FakeVideoTree fake;
        for (const auto& [name, label] : c.devices) fake.add(name, label);
        FakeLoopbackOpener opener(c.driver);
        const auto found = findLoopbackDevice(fake.tree, opener);
        EXPECT_EQ(found ? std::filesystem::path(found->path).filename().string() : "", c.found) << c.driver;
    }
}

TEST(LoopbackHost, WritesAStandbyFrameOnOpeningThenFramesAsYu12) {
    FakeVideoTree fake;
    const auto node = fake.add("video3", "Tavlin Camera");
    auto opener = std::make_shared<FakeLoopbackOpener>();
    LoopbackCamera camera(fake.tree, opener);
    EXPECT_FALSE(camera.host->hasOutputDevice());
    ASSERT_TRUE(camera.host->rescan());
    EXPECT_EQ(camera.host->devicePath(), node);
    EXPECT_EQ(opener->log()->width, 1920);
    EXPECT_EQ(opener->log()->height, 1080);
    auto written = contents(node);
    ASSERT_EQ(written.size(), frameBytes);
    EXPECT_EQ(std::count(written.begin(), written.begin() + 1920 * 1080, char(20)), 1920 * 1080);
    EXPECT_EQ(std::count(written.begin() + 1920 * 1080, written.end(), char(128)), 1920 * 1080 / 2);

    // A known picture: luma by column, Cb by row, Cr constant.
    auto picture = std::make_shared<PixelBuffer>(1920, 1080);
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1920; ++x)
            picture->plane(0)[size_t(y) * size_t(picture->bytesPerRow(0)) + size_t(x)] = uint8_t(x);
    for (int y = 0; y < 540; ++y)
        for (int x = 0; x < 960; ++x) {
            uint8_t* pair = picture->plane(1) + size_t(y) * size_t(picture->bytesPerRow(1)) + size_t(2 * x);
            pair[0] = uint8_t(y);
            pair[1] = 77;
        }
    camera.sourceStream().send(sampleOf(picture), 0);
    written = contents(node);
    ASSERT_EQ(written.size(), 2 * frameBytes);
    const auto* frame = reinterpret_cast<const uint8_t*>(written.data()) + frameBytes;
    const uint8_t* u = frame + 1920 * 1080;
    const uint8_t* v = u + 960 * 540;
    EXPECT_EQ(frame[5 * 1920 + 300], uint8_t(300));
    EXPECT_EQ(u[100 * 960 + 10], 100);
    EXPECT_EQ(v[539 * 960 + 959], 77);

    // A picture of another size cannot go to a device of fixed format.
    camera.sourceStream().send(sampleOf(solidPicture(1280, 720, 1, 2, 3)), 0);
    EXPECT_EQ(contents(node).size(), 2 * frameBytes);
    EXPECT_EQ(camera.host->droppedFrames(), 1u);
}

TEST(LoopbackHost, LookingAgainFollowsTheDeviceAndDropsItsReaders) {
    FakeVideoTree fake;
    fake.add("video0", "Tavlin Camera");
    auto opener = std::make_shared<FakeLoopbackOpener>("v4l2 loopback", true);
    LoopbackCamera camera(fake.tree, opener);
    ASSERT_TRUE(camera.host->rescan());
    opener->log()->emitUsage(2);
    camera.host->settleReaders();
    ASSERT_EQ(camera.host->readers(), 1u);

    // Deactivated: the module and its device are gone.
    std::filesystem::remove_all(fake.dir.path() / "sys" / "video0");
    EXPECT_FALSE(camera.host->rescan());
    camera.host->settleReaders();
    EXPECT_FALSE(camera.host->hasOutputDevice());
    EXPECT_EQ(camera.host->readers(), 0u);
    EXPECT_EQ(camera.demandOff, 1);

    fake.add("video1", "Tavlin Camera");
    EXPECT_TRUE(camera.host->rescan());
    EXPECT_EQ(std::filesystem::path(camera.host->devicePath()).filename(), "video1");
}

TEST(LoopbackHost, AStalledReaderLosesFramesAndNeverBlocksTheCamera) {
    FakeVideoTree fake;
    fake.add("video0", "Tavlin Camera", true);
    LoopbackCamera camera(fake.tree, std::make_shared<FakeLoopbackOpener>());
    ASSERT_TRUE(camera.host->rescan());
    for (int i = 0; i < 5; ++i)
        camera.sourceStream().send(sampleOf(solidPicture(1920, 1080, 60, 128, 128)), 0);
    EXPECT_EQ(camera.host->writtenFrames(), 0u);
    EXPECT_EQ(camera.host->droppedFrames(), 6u);  // the opening frame too
}

TEST(LoopbackHost, ProcessesHoldingTheNodeForHalfASecondAreReaders) {
    FakeVideoTree fake;
    const auto node = fake.add("video0", "Tavlin Camera");
    LoopbackCamera camera(fake.tree, std::make_shared<FakeLoopbackOpener>());
    ASSERT_TRUE(camera.host->rescan());
    const auto holdNode = [&] {
        platform::SpawnRequest request;
        request.arguments = {"/bin/sh", "-c", "exec 3<\"$0\"; exec sleep 30", node};
        const auto started = platform::spawnProgram(request);
        return std::get<int>(started);
    };
    const auto end = [](int pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    };

    // Once the host has seen `events` opens and closes, half a second passes.
    const auto confirmAfter = [&](uint64_t events) {
        EXPECT_TRUE(waitUntil([&] { return camera.host->nodeEvents() >= events; }));
        camera.clock->advance(V4l2CameraHost::readerConfirmSeconds);
        camera.host->settleReaders();
    };

    // Opened and closed again within the half second: a program listing cameras, no reader.
    const int lister = holdNode();
    ASSERT_TRUE(waitUntil([&] { return camera.host->nodeEvents() >= 1; }));
    end(lister);
    confirmAfter(2);
    EXPECT_EQ(camera.host->readers(), 0u);
    EXPECT_EQ(camera.demandOn, 0);

    const int reader = holdNode();
    confirmAfter(3);
    EXPECT_EQ(camera.host->readers(), 1u);
    EXPECT_EQ(camera.demandOn, 1);

    end(reader);
    confirmAfter(4);
    EXPECT_EQ(camera.host->readers(), 0u);
    EXPECT_EQ(camera.demandOff, 1);
}

TEST(LoopbackHost, TheDriversClientCountMakesReaders) {
    FakeVideoTree fake;
    fake.add("video0", "Tavlin Camera");
    auto opener = std::make_shared<FakeLoopbackOpener>("v4l2 loopback", true);
    LoopbackCamera camera(fake.tree, opener);
    ASSERT_TRUE(camera.host->rescan());
    struct Step {
        uint32_t count;  // our own writer included
        size_t readers;
        int on, off;
    };
    for (const auto& step :
         {Step{1, 0, 0, 0}, Step{3, 2, 1, 0}, Step{2, 1, 1, 0}, Step{1, 0, 1, 1}, Step{2, 1, 2, 1}}) {
        opener->log()->emitUsage(step.count);
        camera.host->settleReaders();
        EXPECT_EQ(camera.host->readers(), step.readers) << step.count;
        EXPECT_EQ(camera.demandOn, step.on) << step.count;
        EXPECT_EQ(camera.demandOff, step.off) << step.count;
    }
}

// A loopback node whose driver reports its client count from a thread of the node's own, without
// pause, until the node is closed: the closing joins that thread, as the real node's does.
class ChattyNodeOpener final : public VideoNodeOpener {
  public:
    std::unique_ptr<VideoNode> open(const std::string&) override { return std::make_unique<Node>(posted_); }
    uint64_t posted() const { return posted_->load(); }

  private:
    class Node final : public VideoNode {
      public:
        explicit Node(std::shared_ptr<std::atomic<uint64_t>> posted) : posted_(std::move(posted)) {}
        ~Node() override {
            stop_ = true;
            if (thread_.joinable()) thread_.join();
        }
        std::optional<std::string> driver() override { return "v4l2 loopback"; }
        bool setOutputFormat(int, int) override { return true; }
        WriteResult write(const uint8_t*, size_t) override { return WriteResult::written; }
        bool watchClientUsage(std::function<void(uint32_t)> onCount) override {
            thread_ = std::thread([this, onCount = std::move(onCount)] {
                for (uint32_t count = 1; !stop_; count = count % 3 + 1) {
                    onCount(count);
                    ++*posted_;
                }
            });
            return true;
        }

      private:
        std::shared_ptr<std::atomic<uint64_t>> posted_;
        std::atomic<bool> stop_{false};
        std::thread thread_;
    };

    std::shared_ptr<std::atomic<uint64_t>> posted_ = std::make_shared<std::atomic<uint64_t>>(0);
};

TEST(LoopbackHost, DestroyedWhileItsNodeReportsReadersItClosesTheNodeFirst) {
    FakeVideoTree fake;
    fake.add("video0", "Tavlin Camera");
    auto opener = std::make_shared<ChattyNodeOpener>();
    for (int round = 0; round < 20; ++round) {
        auto host = std::make_shared<V4l2CameraHost>(std::make_shared<ManualClock>(),
                                                     V4l2HostOptions{fake.tree, "/proc", opener, 0});
        ASSERT_TRUE(host->rescan());
        const uint64_t before = opener->posted();
        ASSERT_TRUE(waitUntil([&] { return opener->posted() > before + 100; }));
        // The node's thread is still posting to the host's reader queue while the host goes.
        host.reset();
    }
}

TEST(LoopbackHost, StandbyFramesFromARealDevice) {
    DeviceNodeOpener opener;
    auto found = findLoopbackDevice({}, opener);
    if (!found)
        GTEST_SKIP()
            << "no v4l2loopback device labelled \"Tavlin Camera\" on this machine (the module cannot be "
               "loaded here)";
    const std::string path = found->path;
    found.reset();
    platform::InProcessNotifyCenter notifications;
    auto host = std::make_shared<V4l2CameraHost>(Clock::system());
    CameraExtensionEnvironment environment{*host, notifications, nullptr, SinkFeeder::self(), {}};
    TavlinCameraProviderSource provider(environment);
    host->serve(provider.provider());
    ASSERT_TRUE(host->rescan());
    std::ifstream reader(path, std::ios::binary);
    std::vector<char> frame(frameBytes);
    ASSERT_TRUE(reader.read(frame.data(), std::streamsize(frame.size())));
    EXPECT_EQ(uint8_t(frame[1920 * 540 + 960]), 20);
    host->detach();
}

}  // namespace
}  // namespace tavlin
