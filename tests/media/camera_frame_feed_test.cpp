// From records to frames in the virtual camera's sink: decoder rebuilds, sink starts and restarts,
// the queue rule, frame statistics and the rate-limited diagnostics.
#include <gtest/gtest.h>

#include <cmath>

#include "TavlinMac/media/camera/camera_frame_feed.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/camera/h264_test_encoder.h"

namespace tavlin {
namespace {

using platform::CameraFormatSize;
using test::FakeCameraDevices;
using test::H264TestEncoder;
using test::testPattern;

struct Line {
    Logger::Level level;
    std::string text;
};

class CameraFrameFeedTest : public ::testing::Test {
  protected:
    CameraFrameFeedTest() {
        devices->setDevices(
            {FakeCameraDevices::camera(CameraIdentity::deviceUID, CameraIdentity::deviceName, formats)});
        state.withLock([&](CameraStreamState& s) {
            s.generation = 1;
            s.lastFrameUptimeNs = diagnostics->uptimeNs();
            s.fpsWindowStartNs = diagnostics->uptimeNs();
        });
    }

    std::vector<std::string> linesWith(const std::string& part) const {
        std::lock_guard lock(linesMutex);
        std::vector<std::string> found;
        for (const auto& line : lines)
            if (line.text.find(part) != std::string::npos) found.push_back(line.text);
        return found;
    }

    test::H264Sample encode(H264TestEncoder& encoder, int width, int height, int index) {
        auto sample = encoder.encode(testPattern(width, height, index));
        EXPECT_TRUE(sample);
        return sample ? *sample : test::H264Sample{};
    }

    CameraStreamRecords::Record record(const test::H264Sample& sample, int32_t width, int32_t height) {
        CameraStreamRecords::Record record;
        record.width = width;
        record.height = height;
        record.fps = 30;
        if (!sample.sps.empty()) {
            record.sps = sample.sps;
            record.pps = sample.pps;
        }
        record.accessUnit = sample.accessUnit;
        return record;
    }

    const std::vector<CameraFormatSize> formats = {{1920, 1080}, {1280, 720}, {640, 480}};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    mutable std::mutex linesMutex;
    std::vector<Line> lines;
    std::shared_ptr<CameraDiagnostics> diagnostics =
        std::make_shared<CameraDiagnostics>(clock, [this](Logger::Level level, std::string_view text) {
            std::lock_guard lock(linesMutex);
            lines.push_back({level, std::string(text)});
        });
    std::shared_ptr<FakeCameraDevices> devices = std::make_shared<FakeCameraDevices>();
    Guarded<CameraStreamState> state;
    int published = 0;
    CameraFrameFeed feed{state, std::make_shared<platform::AvVideoDecoder>(), devices, diagnostics,
                         [this] { ++published; }};
};

#define MAKE_ENCODER_OR_SKIP(name, width, height)         \
    auto name = H264TestEncoder::make(width, height, 30); \
    if (!name) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";

TEST_F(CameraFrameFeedTest, TheDecoderIsRebuiltOnlyForNewParameterSetsOrSizes) {
    MAKE_ENCODER_OR_SKIP(encoder, 640, 480);
    const auto first = encode(*encoder, 640, 480, 0);
    // An access unit before any parameter sets is dropped.
    feed.decodeAccessUnit(first.accessUnit, 640, 480, 30, 1);
    EXPECT_EQ(linesWith("waiting for IDR + SPS/PPS").size(), 1u);

    feed.rebuildDecoder(first.sps, first.pps, 1280, 720);
    feed.rebuildDecoder(first.sps, first.pps, 1280, 720);
    auto changedPps = first.pps;
    changedPps.push_back(0x80);
    feed.rebuildDecoder(first.sps, changedPps, 1280, 720);
    feed.rebuildDecoder(first.sps, changedPps, 1920, 1080);
    auto changedSps = first.sps;
    changedSps.push_back(0x80);
    feed.rebuildDecoder(changedSps, changedPps, 1920, 1080);
    const std::vector<std::string> expected = {
        "Rebuilding VTDecompressionSession: no session 1280x720 sps=" + std::to_string(first.sps.size()) +
            "B pps=" + std::to_string(first.pps.size()) + "B",
        "Rebuilding VTDecompressionSession: PPS changed 1280x720 sps=" + std::to_string(first.sps.size()) +
            "B pps=" + std::to_string(changedPps.size()) + "B",
        "Rebuilding VTDecompressionSession: dimensions 1280x720 -> 1920x1080 1920x1080 sps=" +
            std::to_string(first.sps.size()) + "B pps=" + std::to_string(changedPps.size()) + "B",
        "Rebuilding VTDecompressionSession: SPS changed 1920x1080 sps=" + std::to_string(changedSps.size()) +
            "B pps=" + std::to_string(changedPps.size()) + "B",
    };
    EXPECT_EQ(linesWith("Rebuilding"), expected);
}

double lumaPsnr(const test::Yuv420Picture& source, const platform::PixelBuffer& decoded) {
    double squared = 0;
    for (int row = 0; row < source.height; ++row)
        for (int column = 0; column < source.width; ++column) {
            const double difference = double(source.y[size_t(row * source.width + column)]) -
                                      double(decoded.plane(0)[row * decoded.bytesPerRow(0) + column]);
            squared += difference * difference;
        }
    const double mean = squared / double(source.width * source.height);
    return mean == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

TEST_F(CameraFrameFeedTest, DecodedFramesReachTheSinkAndASizeChangeRestartsIt) {
    MAKE_ENCODER_OR_SKIP(small, 640, 480);
    for (int index = 0; index < 3; ++index)
        feed.handleRecord(record(encode(*small, 640, 480, index), 640, 480), 1);
    EXPECT_EQ(linesWith("Rebuilding").size(), 1u);
    const auto frames = devices->queue()->frames();
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_GE(lumaPsnr(testPattern(640, 480, 2), *frames.back().buffer), 35.0);
    EXPECT_DOUBLE_EQ(frames.back().durationSeconds, 1.0 / 30);
    const std::string uid = CameraIdentity::deviceUID;
    EXPECT_EQ(devices->calls(),
              (std::vector<std::string>{"setSinkFormat " + uid + " 1 2", "start " + uid + " 1"}));
    EXPECT_EQ(linesWith("Wireless camera feeding live NV12 frames into Tavlin Camera sink stream").size(),
              1u);

    devices->clearCalls();
    MAKE_ENCODER_OR_SKIP(large, 1280, 720);
    feed.handleRecord(record(encode(*large, 1280, 720, 0), 1280, 720), 1);
    EXPECT_EQ(devices->calls(),
              (std::vector<std::string>{"stop " + uid + " 1", "setSinkFormat " + uid + " 1 1",
                                        "start " + uid + " 1"}));
    EXPECT_EQ(devices->queue()->frames().back().buffer->width(), 1280);

    // A size the camera does not list selects its first format.
    devices->clearCalls();
    feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(800, 600), 800, 600, 1.0 / 30, 1);
    EXPECT_EQ(devices->calls(),
              (std::vector<std::string>{"stop " + uid + " 1", "setSinkFormat " + uid + " 1 0",
                                        "start " + uid + " 1"}));
}

TEST_F(CameraFrameFeedTest, AFullQueueDropsFramesWhileTheStreamStillCountsAsLive) {
    devices->setQueueCapacity(2);
    for (int index = 0; index < 5; ++index) {
        clock->advance(0.6);
        feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
    }
    EXPECT_EQ(devices->queue()->frames().size(), 2u);
    EXPECT_EQ(state.snapshot().lastFrameUptimeNs, diagnostics->uptimeNs());
    EXPECT_EQ(linesWith("Sink queue full; dropping decoded frame until a video program drains it").size(), 1u);
}

TEST_F(CameraFrameFeedTest, TheFrameRateIsMeasuredOverWindowsOfASecond) {
    // 30 frames over 1.0 s.
    for (int index = 0; index < 30; ++index) {
        clock->advance(1.0 / 30 + 1e-7);
        feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
        devices->queue()->takeAll();
    }
    EXPECT_EQ(state.snapshot().currentFPS, 30);
    // One frame in a window of 2 s reads as 1.
    clock->advance(2.0);
    const int before = published;
    feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
    EXPECT_EQ(state.snapshot().currentFPS, 1);
    EXPECT_EQ(published, before + 1);
    // A frame of an older generation changes nothing.
    const auto last = state.snapshot().lastFrameUptimeNs;
    clock->advance(0.1);
    feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 0);
    EXPECT_EQ(state.snapshot().lastFrameUptimeNs, last);
}

TEST_F(CameraFrameFeedTest, OnlyTheCameraFoundByItsIdentifierIsFed) {
    devices->setDevices({FakeCameraDevices::camera("other.camera", CameraIdentity::deviceName, formats)});
    feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
    EXPECT_TRUE(devices->calls().empty());
    EXPECT_EQ(
        linesWith("Tavlin Camera's v4l2loopback video device is not present (the camera is not turned on); "
                  "sink not started")
            .size(),
        1u);
    EXPECT_EQ(state.snapshot().currentFPS, 0);

    // Upper-case letters in the identifier still match.
    std::string upper = CameraIdentity::deviceUID;
    for (auto& character : upper) character = char(std::toupper(static_cast<unsigned char>(character)));
    devices->setDevices({FakeCameraDevices::camera(upper, "Something else", formats)});
    feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
    EXPECT_EQ(devices->queue()->frames().size(), 1u);
}

TEST_F(CameraFrameFeedTest, EachTagWritesAtMostOneLineEveryTwoSeconds) {
    devices->setDevices({});
    for (int index = 0; index < 10; ++index) {
        feed.enqueueDecodedFrame(std::make_shared<platform::PixelBuffer>(1280, 720), 1280, 720, 1.0 / 30, 1);
        feed.decodeAccessUnit(std::vector<uint8_t>{0, 0, 0, 1, 0x65}, 1280, 720, 30, 1);
        clock->advance(0.3);
    }
    // 3.0 s passed: lines at 0 and 2.1 s for each tag.
    EXPECT_EQ(linesWith("sink not started").size(), 2u);
    EXPECT_EQ(linesWith("waiting for IDR + SPS/PPS").size(), 2u);
}

}  // namespace
}  // namespace tavlin
