// H.264 decoding into NV12 buffers, on streams encoded here with libavcodec's own encoder.
#include <gtest/gtest.h>

#include <cmath>

#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/h264_test_encoder.h"

namespace tavlin::platform {
namespace {

using test::H264TestEncoder;
using test::testPattern;

// A pixel limit no stream of these tests comes near.
constexpr int64_t roomy = 4096 * 4096;

std::unique_ptr<H264TestEncoder> encoderOrSkip(int width, int height) {
    return H264TestEncoder::make(width, height, 30);
}

#define MAKE_ENCODER_OR_SKIP(name, width, height) \
    auto name = encoderOrSkip(width, height);     \
    if (!name) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";

// Peak signal-to-noise ratio over all three components of a decoded NV12 picture against its source.
double psnr(const test::Yuv420Picture& source, const PixelBuffer& decoded) {
    double squared = 0;
    size_t count = 0;
    auto add = [&](uint8_t a, uint8_t b) {
        const double difference = double(a) - double(b);
        squared += difference * difference;
        ++count;
    };
    for (int row = 0; row < source.height; ++row)
        for (int column = 0; column < source.width; ++column)
            add(source.y[size_t(row * source.width + column)],
                decoded.plane(0)[row * decoded.bytesPerRow(0) + column]);
    for (int row = 0; row < source.height / 2; ++row)
        for (int column = 0; column < source.width / 2; ++column) {
            const uint8_t* pair = decoded.plane(1) + row * decoded.bytesPerRow(1) + column * 2;
            add(source.u[size_t(row * (source.width / 2) + column)], pair[0]);
            add(source.v[size_t(row * (source.width / 2) + column)], pair[1]);
        }
    const double meanSquared = squared / double(count);
    return meanSquared == 0 ? 100.0 : 10.0 * std::log10(255.0 * 255.0 / meanSquared);
}

TEST(AvVideoDecoder, EachAccessUnitGivesItsPictureCloseToTheSource) {
    MAKE_ENCODER_OR_SKIP(encoder, 640, 480);
    AvVideoDecoder decoder;
    auto pool = PixelBufferPool::make(640, 480, 3);
    std::shared_ptr<VideoDecoderSession> session;
    for (int index = 0; index < 8; ++index) {
        const auto source = testPattern(640, 480, index);
        auto sample = encoder->encode(source);
        ASSERT_TRUE(sample) << index;
        if (index == 0) {
            ASSERT_TRUE(sample->keyFrame);
            auto made = decoder.makeH264Session(sample->sps, sample->pps, roomy);
            ASSERT_EQ(made.failure, VideoDecoderFailure::none) << made.status;
            session = made.session;
        }
        auto result = session->decode(sample->accessUnit, *pool);
        ASSERT_EQ(result.failure, VideoDecoderFailure::none) << index << " status " << result.status;
        ASSERT_TRUE(result.frame);
        EXPECT_EQ(result.frame->width(), 640);
        EXPECT_EQ(result.frame->height(), 480);
        EXPECT_GE(psnr(source, *result.frame), 35.0) << index;
    }
}

TEST(AvVideoDecoder, PicturesAreScaledToThePoolsSize) {
    MAKE_ENCODER_OR_SKIP(encoder, 640, 480);
    auto sample = encoder->encode(testPattern(640, 480, 0));
    ASSERT_TRUE(sample);
    AvVideoDecoder decoder;
    auto session = decoder.makeH264Session(sample->sps, sample->pps, roomy).session;
    ASSERT_TRUE(session);
    auto pool = PixelBufferPool::make(1280, 720, 2);
    auto result = session->decode(sample->accessUnit, *pool);
    ASSERT_TRUE(result.frame);
    EXPECT_EQ(result.frame->width(), 1280);
    EXPECT_EQ(result.frame->height(), 720);
    // The first bar (white) fills the left eighth whatever the scale: luma near 235, chroma neutral.
    const uint8_t* luma = result.frame->plane(0) + 360 * result.frame->bytesPerRow(0);
    EXPECT_NEAR(luma[40], 235, 4);
    const uint8_t* chroma = result.frame->plane(1) + 180 * result.frame->bytesPerRow(1);
    EXPECT_NEAR(chroma[40], 128, 4);
    EXPECT_NEAR(chroma[41], 128, 4);
}

TEST(AvVideoDecoder, BadInputFailsAtItsStepWithoutAPicture) {
    MAKE_ENCODER_OR_SKIP(encoder, 320, 240);
    auto sample = encoder->encode(testPattern(320, 240, 0));
    ASSERT_TRUE(sample);
    AvVideoDecoder decoder;
    const std::vector<uint8_t> shortSps = {0x67, 0x42};
    EXPECT_EQ(decoder.makeH264Session(shortSps, sample->pps, roomy).failure,
              VideoDecoderFailure::formatDescription);
    EXPECT_EQ(decoder.makeH264Session(sample->pps, sample->sps, roomy).failure,
              VideoDecoderFailure::formatDescription);
    EXPECT_EQ(decoder.makeH264Session(sample->sps, {}, roomy).failure,
              VideoDecoderFailure::formatDescription);

    auto session = decoder.makeH264Session(sample->sps, sample->pps, roomy).session;
    ASSERT_TRUE(session);
    auto pool = PixelBufferPool::make(320, 240, 2);
    // A length prefix that runs past the end, and bytes that are no slice: refused or no picture.
    const std::vector<std::vector<uint8_t>> garbage = {
        {0x00, 0x00, 0x10, 0x00, 0x65, 0x88},
        {0x00, 0x00, 0x00, 0x02, 0x06, 0x05},
        {0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    };
    for (const auto& unit : garbage) {
        auto result = session->decode(unit, *pool);
        EXPECT_FALSE(result.frame);
        EXPECT_TRUE(result.failure == VideoDecoderFailure::decodeStatus ||
                    result.failure == VideoDecoderFailure::noPicture);
    }
    // The session still decodes the real thing afterwards.
    EXPECT_TRUE(session->decode(sample->accessUnit, *pool).frame);
    session->invalidate();
    EXPECT_EQ(session->decode(sample->accessUnit, *pool).failure, VideoDecoderFailure::sessionCreate);
}

TEST(AvVideoDecoder, PicturesAboveThePixelLimitAreNeverDecoded) {
    MAKE_ENCODER_OR_SKIP(encoder, 1280, 720);
    auto sample = encoder->encode(testPattern(1280, 720, 0));
    ASSERT_TRUE(sample);
    auto pool = PixelBufferPool::make(320, 240, 2);
    struct Case {
        int64_t maxPixels;
        bool decodes;
    };
    for (const auto& c : {Case{1280 * 720 - 1, false}, Case{1280 * 720, true}}) {
        auto made = AvVideoDecoder().makeH264Session(sample->sps, sample->pps, c.maxPixels);
        ASSERT_TRUE(made.session) << c.maxPixels;
        auto result = made.session->decode(sample->accessUnit, *pool);
        EXPECT_EQ(result.frame != nullptr, c.decodes) << c.maxPixels;
        if (!c.decodes) {
            EXPECT_TRUE(result.failure == VideoDecoderFailure::decodeStatus ||
                        result.failure == VideoDecoderFailure::noPicture);
        }
    }
    EXPECT_FALSE(AvVideoDecoder().makeH264Session(sample->sps, sample->pps, 0).session);
}

TEST(AvVideoDecoder, TheConfigurationRecordCarriesProfileLevelAndFourByteLengths) {
    const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1F, 0xAA};
    const std::vector<uint8_t> pps = {0x68, 0xCE};
    const std::vector<uint8_t> expected = {1,    0x42, 0xC0, 0x1F, 0xFF, 0xE1, 0, 5,    0x67,
                                           0x42, 0xC0, 0x1F, 0xAA, 1,    0,    2, 0x68, 0xCE};
    EXPECT_EQ(avcDecoderConfiguration(sps, pps), expected);
}

}  // namespace
}  // namespace tavlin::platform
