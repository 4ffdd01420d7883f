// The one size bound of a camera stream: what fits, the picture size an SPS describes, and records
// declaring anything larger streamed through the bridge, which drops them, keeps its decoder and
// frame pools within the bound and goes on decoding the phone's 720p stream.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "TavlinMac/media/camera/camera_stream_bound.h"
#include "TavlinMac/media/camera/wireless_camera_bridge.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/camera/crafted_sps.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/camera/h264_test_encoder.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

namespace Bound = CameraStreamBound;
using test::CraftedSps;
using test::writeSps;

const CVSessionKey key(std::vector<uint8_t>(32, 0x3C));

std::vector<uint8_t> lengthPrefixed(const std::vector<uint8_t>& nal) {
    std::vector<uint8_t> out = {uint8_t(nal.size() >> 24), uint8_t(nal.size() >> 16),
                                uint8_t(nal.size() >> 8), uint8_t(nal.size())};
    out.insert(out.end(), nal.begin(), nal.end());
    return out;
}

CameraStreamRecords::Record recordOf(int32_t width, int32_t height) {
    CameraStreamRecords::Record record;
    record.width = width;
    record.height = height;
    return record;
}

TEST(CameraStreamBound, EitherSideUpTo3840AndAtMost3840By2160Pixels) {
    struct Case {
        int32_t width, height;
        bool fits;
    };
    const Case cases[] = {
        {3840, 2160, true},    {2160, 3840, true},    {1280, 720, true},     {320, 240, true},
        {3840, 2161, false},   {3841, 100, false},    {100, 3841, false},    {2161, 3840, false},
        {16384, 16384, false}, {16382, 16382, false}, {65535, 65535, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bound::fits(c.width, c.height), c.fits) << c.width << "x" << c.height;
        EXPECT_EQ(!Bound::refusal(recordOf(c.width, c.height)), c.fits) << c.width << "x" << c.height;
    }
}

TEST(CameraStreamBound, TheSizeOfAnSpsIsItsWholeMacroblocks) {
    struct Case {
        CraftedSps fields;
        int64_t width, height;
    };
    const Case cases[] = {
        {{240, 135, true, 16, 66}, 3840, 2160},    {{135, 240, true, 16, 100}, 2160, 3840},
        {{512, 512, true, 16, 100}, 8192, 8192},   {{120, 34, false, 4, 100}, 1920, 1088},
        {{4096, 4096, true, 1, 66}, 65536, 65536}, {{1, 1, true, 0, 66}, 16, 16},
    };
    for (const auto& c : cases) {
        const auto size = Bound::sequencePictureSize(writeSps(c.fields));
        ASSERT_TRUE(size) << c.width << "x" << c.height;
        EXPECT_EQ(size->width, c.width);
        EXPECT_EQ(size->height, c.height);
    }
    // What the encoder writes: 1080 lines are coded as 68 macroblock rows.
    for (const auto& [width, height, coded] : {std::tuple{1280, 720, 720}, std::tuple{1920, 1080, 1088}}) {
        auto encoder = test::H264TestEncoder::make(width, height, 30);
        if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";
        const auto sample = encoder->encode(test::testPattern(width, height, 0));
        ASSERT_TRUE(sample);
        const auto size = Bound::sequencePictureSize(sample->sps);
        ASSERT_TRUE(size);
        EXPECT_EQ(size->width, width);
        EXPECT_EQ(size->height, coded);
    }
    // Cut short, or no SPS at all: no size.
    auto cut = writeSps({240, 135, true, 16, 100});
    cut.resize(6);
    EXPECT_FALSE(Bound::sequencePictureSize(cut));
    EXPECT_FALSE(Bound::sequencePictureSize(std::vector<uint8_t>{0x68, 0xCE, 0x38, 0x80}));
    EXPECT_FALSE(Bound::sequencePictureSize({}));
}

TEST(CameraStreamBound, AnSpsAboveTheBoundInTheHeaderOrInTheAccessUnitRefusesTheRecord) {
    const auto fitting = writeSps({80, 45, true, 1, 66});
    const auto huge = writeSps({512, 512, true, 16, 100});
    const std::vector<uint8_t> slice = {0x65, 0x88, 0x84, 0x00};
    struct Case {
        const char* name;
        std::optional<std::vector<uint8_t>> headerSps;
        std::vector<uint8_t> accessUnit;
        bool refused;
    };
    std::vector<uint8_t> inBandHuge = lengthPrefixed(huge);
    const auto sliceUnit = lengthPrefixed(slice);
    inBandHuge.insert(inBandHuge.end(), sliceUnit.begin(), sliceUnit.end());
    std::vector<uint8_t> inBandFitting = lengthPrefixed(fitting);
    inBandFitting.insert(inBandFitting.end(), sliceUnit.begin(), sliceUnit.end());
    // The length runs past the end: the decoder refuses the whole unit, so what follows is no SPS.
    std::vector<uint8_t> overrun = {0x00, 0x00, 0x10, 0x00, 0x67};
    const Case cases[] = {
        {"fitting header SPS", fitting, sliceUnit, false},
        {"huge header SPS", huge, sliceUnit, true},
        {"unreadable header SPS", std::vector<uint8_t>{0x67, 0x42}, sliceUnit, true},
        {"huge SPS in the access unit", std::nullopt, inBandHuge, true},
        {"fitting SPS in the access unit", std::nullopt, inBandFitting, false},
        {"overrunning length", std::nullopt, overrun, false},
    };
    for (const auto& c : cases) {
        auto record = recordOf(1280, 720);
        if (c.headerSps) {
            record.sps = *c.headerSps;
            record.pps = std::vector<uint8_t>{0x68, 0xCE, 0x38, 0x80};
        }
        record.accessUnit = c.accessUnit;
        EXPECT_EQ(Bound::refusal(record).has_value(), c.refused) << c.name;
    }
}

TEST(CameraStreamBound, APortraitStreamAtTheBoundDecodesWithTheDecodersLimit) {
    auto encoder = test::H264TestEncoder::make(2160, 3840, 30);
    if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";
    const auto sample = encoder->encode(test::testPattern(2160, 3840, 0));
    ASSERT_TRUE(sample);
    auto record = recordOf(2160, 3840);
    record.sps = sample->sps;
    record.pps = sample->pps;
    record.accessUnit = sample->accessUnit;
    EXPECT_FALSE(Bound::refusal(record));
    auto made = platform::AvVideoDecoder().makeH264Session(sample->sps, sample->pps, Bound::decoderMaxPixels);
    ASSERT_TRUE(made.session);
    auto pool = platform::PixelBufferPool::make(1280, 720, 1);
    EXPECT_TRUE(made.session->decode(sample->accessUnit, *pool).frame);
}

// libavcodec's decoder, with what the bridge asks of it on record.
class RecordingDecoder final : public platform::VideoDecoder {
  public:
    Made makeH264Session(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                         int64_t maxPixels) override {
        {
            std::lock_guard lock(mutex_);
            made_.push_back({std::vector<uint8_t>(sps.begin(), sps.end()), maxPixels});
        }
        return inner_.makeH264Session(sps, pps, maxPixels);
    }
    struct MadeWith {
        std::vector<uint8_t> sps;
        int64_t maxPixels;
    };
    std::vector<MadeWith> made() {
        std::lock_guard lock(mutex_);
        return made_;
    }

  private:
    platform::AvVideoDecoder inner_;
    std::mutex mutex_;
    std::vector<MadeWith> made_;
};

class CameraStreamBoundBridgeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::PixelBufferPool::setMadeHookForTesting([this](int width, int height) {
            std::lock_guard lock(mutex);
            pools.emplace_back(width, height);
        });
        devices->setDevices({test::FakeCameraDevices::camera(
            CameraIdentity::deviceUID, CameraIdentity::deviceName, {{1920, 1080}, {1280, 720}})});
        devices->setQueueCapacity(64);
        WirelessCameraBridge::Dependencies dependencies;
        dependencies.devices = devices;
        dependencies.decoder = decoder;
        dependencies.defaults = std::make_shared<MemoryUserDefaults>();
        dependencies.clock = clock;
        dependencies.bundledBuild = "1";
        dependencies.logWriter = [this](Logger::Level, std::string_view line) {
            std::lock_guard lock(mutex);
            lines.emplace_back(line);
        };
        bridge = WirelessCameraBridge::make(std::move(dependencies));
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        asio::io_context serverIo;
        asio::ip::tcp::socket socket(serverIo);
        socket.assign(asio::ip::tcp::v4(), fds[0]);
        bridge->acceptStream(std::move(socket), "phone-1", key, {});
    }

    void TearDown() override {
        ::close(fds[1]);
        bridge.reset();
        platform::PixelBufferPool::setMadeHookForTesting(nullptr);
    }

    bool send(const test::CameraRecordFields& fields) {
        const auto record = test::sealCameraRecord(key, counter++, test::cameraRecordPlaintext(fields));
        for (size_t at = 0; at < record.size();) {
            const ssize_t wrote = ::send(fds[1], record.data() + at, record.size() - at, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            at += size_t(wrote);
        }
        return true;
    }
    int boundLines() {
        std::lock_guard lock(mutex);
        int count = 0;
        for (const auto& line : lines) count += line.find("above the size bound") != std::string::npos;
        return count;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<test::FakeCameraDevices> devices = std::make_shared<test::FakeCameraDevices>();
    std::shared_ptr<RecordingDecoder> decoder = std::make_shared<RecordingDecoder>();
    std::shared_ptr<WirelessCameraBridge> bridge;
    int fds[2] = {-1, -1};
    uint64_t counter = 0;
    std::mutex mutex;
    std::vector<std::string> lines;
    std::vector<std::pair<int, int>> pools;
};

TEST_F(CameraStreamBoundBridgeTest, OversizedRecordsAreDroppedAndThe720pStreamGoesOn) {
    auto encoder = test::H264TestEncoder::make(1280, 720, 30);
    if (!encoder) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";
    std::vector<test::H264Sample> samples;
    for (int index = 0; index < 6; ++index)
        samples.push_back(*encoder->encode(test::testPattern(1280, 720, index)));
    const auto& key0 = samples[0];
    ASSERT_FALSE(key0.sps.empty());
    const auto huge = writeSps({512, 512, true, 16, 100});

    // Each kind of oversized record, as one burst between two frames of the real stream.
    auto declared = [&](uint16_t width, uint16_t height) {
        return test::recordFieldsOf(key0, width, height);
    };
    auto craftedHeader = test::recordFieldsOf(key0, 1280, 720);
    craftedHeader.sps = huge;
    auto inBand = test::recordFieldsOf(key0, 1280, 720);
    inBand.withParameterSets = false;
    inBand.accessUnit = lengthPrefixed(huge);
    inBand.accessUnit.insert(inBand.accessUnit.end(), key0.accessUnit.begin(), key0.accessUnit.end());
    struct Burst {
        const char* name;
        std::vector<test::CameraRecordFields> records;
    };
    const Burst bursts[] = {
        {"65535x65535", {declared(65535, 65535)}},
        {"alternating sizes",
         {declared(16384, 16384), declared(16382, 16382), declared(16384, 16384), declared(16382, 16382),
          declared(3841, 2160), declared(2160, 3841)}},
        {"crafted SPS in the header", {craftedHeader}},
        {"crafted SPS in the access unit", {inBand}},
    };

    ASSERT_TRUE(send(test::recordFieldsOf(key0, 1280, 720)));
    ASSERT_TRUE(waitUntil([&] { return devices->queue()->frames().size() == 1; }));
    size_t frame = 1;
    int expectedLines = 0;
    for (const auto& burst : bursts) {
        for (const auto& fields : burst.records) ASSERT_TRUE(send(fields)) << burst.name;
        // The next frame of the stream, decoded: the burst before it has been handled.
        ASSERT_TRUE(send(test::recordFieldsOf(samples[frame], 1280, 720))) << burst.name;
        ASSERT_TRUE(waitUntil([&] { return devices->queue()->frames().size() == frame + 1; })) << burst.name;
        ++frame;
        // One line per burst: the tag is held back for two seconds, however many records it drops.
        EXPECT_EQ(boundLines(), ++expectedLines) << burst.name;
        clock->advance(2.0);
    }
    ASSERT_TRUE(send(test::recordFieldsOf(samples[frame], 1280, 720)));
    ASSERT_TRUE(waitUntil([&] { return devices->queue()->frames().size() == frame + 1; }));

    for (const auto& queued : devices->queue()->frames()) {
        EXPECT_EQ(queued.buffer->width(), 1280);
        EXPECT_EQ(queued.buffer->height(), 720);
    }
    // One decoder, opened with the bound's limit, from the stream's own SPS.
    const auto made = decoder->made();
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0].maxPixels, Bound::decoderMaxPixels);
    EXPECT_EQ(made[0].sps, key0.sps);
    std::lock_guard lock(mutex);
    ASSERT_FALSE(pools.empty());
    for (const auto& [width, height] : pools)
        EXPECT_TRUE(Bound::fits(width, height)) << width << "x" << height;
}

}  // namespace
}  // namespace tavlin
