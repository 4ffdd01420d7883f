// Framing and opening of the camera stream's sealed records.
#include <gtest/gtest.h>

#include "TavlinMac/media/camera/camera_stream_records.h"
#include "tests/support/camera/camera_record_writer.h"

namespace tavlin {
namespace {

namespace Records = CameraStreamRecords;
using test::CameraRecordFields;
using test::cameraRecordPlaintext;
using test::sealCameraRecord;

const CVSessionKey key(std::vector<uint8_t>(32, 0x5A));

std::vector<uint8_t> lengthPrefix(uint32_t length) {
    return {uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)};
}

struct Framed {
    Records::FramingOutcome outcome;
    std::vector<std::vector<uint8_t>> boxes;
};

Framed frameAll(std::vector<uint8_t>& buffer) {
    Framed framed{};
    framed.outcome = Records::frame(buffer, [&](auto, std::span<const uint8_t> box) {
        framed.boxes.emplace_back(box.begin(), box.end());
    });
    return framed;
}

TEST(CameraStreamRecords, LengthsOutsideTheBoundsEndTheStream) {
    struct Case {
        uint32_t length;
        Records::FramingOutcome outcome;
    };
    const Case cases[] = {
        {0, Records::FramingOutcome::badLength},         {27, Records::FramingOutcome::badLength},
        {28, Records::FramingOutcome::needMore},         {4'194'304, Records::FramingOutcome::needMore},
        {4'194'305, Records::FramingOutcome::badLength}, {0xFFFFFFFF, Records::FramingOutcome::badLength},
    };
    for (const auto& c : cases) {
        auto buffer = lengthPrefix(c.length);
        EXPECT_EQ(frameAll(buffer).outcome, c.outcome) << c.length;
    }
    // 28 bytes (an empty ciphertext) complete a record.
    auto buffer = lengthPrefix(28);
    buffer.resize(32, 0xAB);
    const auto framed = frameAll(buffer);
    EXPECT_EQ(framed.outcome, Records::FramingOutcome::needMore);
    ASSERT_EQ(framed.boxes.size(), 1u);
    EXPECT_EQ(framed.boxes[0].size(), 28u);
    EXPECT_TRUE(buffer.empty());
}

TEST(CameraStreamRecords, RecordsSplitAnywhereComeOutWholeAndInOrder) {
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> expected;
    for (uint64_t index = 0; index < 4; ++index) {
        CameraRecordFields fields;
        fields.accessUnit = std::vector<uint8_t>(9 + index * 40, uint8_t(index));
        const auto record = sealCameraRecord(key, index, cameraRecordPlaintext(fields));
        expected.emplace_back(record.begin() + 4, record.end());
        stream.insert(stream.end(), record.begin(), record.end());
    }
    // Pieces of 1, 3 (fewer than the length field) and larger sizes, cutting through lengths and boxes.
    for (size_t piece : {size_t(1), size_t(3), size_t(7), size_t(50), stream.size()}) {
        std::vector<uint8_t> buffer;
        std::vector<std::vector<uint8_t>> boxes;
        for (size_t at = 0; at < stream.size(); at += piece) {
            buffer.insert(buffer.end(), stream.begin() + std::ptrdiff_t(at),
                          stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + piece)));
            auto framed = frameAll(buffer);
            EXPECT_EQ(framed.outcome, Records::FramingOutcome::needMore);
            boxes.insert(boxes.end(), framed.boxes.begin(), framed.boxes.end());
            EXPECT_LT(buffer.size(), expected[std::min(boxes.size(), expected.size() - 1)].size() + 4);
        }
        EXPECT_EQ(boxes, expected) << "pieces of " << piece;
        EXPECT_TRUE(buffer.empty());
    }
}

TEST(CameraStreamRecords, RecordsAfterABadLengthAreNotHandedOn) {
    CameraRecordFields fields;
    fields.accessUnit = {0, 0, 0, 1, 0x65};
    auto buffer = sealCameraRecord(key, 1, cameraRecordPlaintext(fields));
    const auto bad = lengthPrefix(27);
    buffer.insert(buffer.end(), bad.begin(), bad.end());
    const auto good = sealCameraRecord(key, 2, cameraRecordPlaintext(fields));
    buffer.insert(buffer.end(), good.begin(), good.end());
    const auto framed = frameAll(buffer);
    EXPECT_EQ(framed.outcome, Records::FramingOutcome::badLength);
    EXPECT_EQ(framed.boxes.size(), 1u);
}

std::optional<Records::Record> openWhole(const std::vector<uint8_t>& record) {
    const std::span<const uint8_t> all(record);
    return Records::open(all.subspan(4), all.first<4>(), key);
}

TEST(CameraStreamRecords, OnlyRecordsSealedOverTheirLengthBytesOpen) {
    CameraRecordFields fields;
    fields.accessUnit = {0, 0, 0, 1, 0x65};
    const auto plaintext = cameraRecordPlaintext(fields);
    EXPECT_TRUE(openWhole(sealCameraRecord(key, 1, plaintext)));
    EXPECT_FALSE(openWhole(sealCameraRecord(key, 2, plaintext, std::vector<uint8_t>{0, 0, 0, 0})));
    EXPECT_FALSE(Records::open(std::vector<uint8_t>(27, 0), std::array<uint8_t, 4>{0, 0, 0, 27}, key));
    const CVSessionKey otherKey(std::vector<uint8_t>(32, 0x11));
    const auto record = sealCameraRecord(otherKey, 3, plaintext);
    EXPECT_FALSE(openWhole(record));
}

TEST(CameraStreamRecords, HeaderNumbersAreBounded) {
    struct Case {
        uint16_t width, height;
        uint32_t fps;
        int32_t expectedWidth, expectedHeight;
        uint32_t expectedFps;
    };
    const Case cases[] = {
        {1280, 720, 0, 1280, 720, 30},   {1280, 720, 14, 1280, 720, 30},
        {1280, 720, 15, 1280, 720, 15},  {1280, 720, 120, 1280, 720, 120},
        {1280, 720, 121, 1280, 720, 30}, {1280, 720, 0x80000000, 1280, 720, 30},
        {100, 0, 30, 320, 240, 30},      {65535, 65535, 60, 65535, 65535, 60},
    };
    for (const auto& c : cases) {
        CameraRecordFields fields;
        fields.width = c.width;
        fields.height = c.height;
        fields.fps = c.fps;
        fields.accessUnit = {0, 0, 0, 1, 0x65};
        const auto record = openWhole(sealCameraRecord(key, 1, cameraRecordPlaintext(fields)));
        ASSERT_TRUE(record);
        EXPECT_EQ(record->width, c.expectedWidth) << c.width;
        EXPECT_EQ(record->height, c.expectedHeight) << c.height;
        EXPECT_EQ(record->fps, c.expectedFps) << c.fps;
    }
}

TEST(CameraStreamRecords, ParameterSetsAndAccessUnitsAreTakenApart) {
    const std::vector<uint8_t> sps = {0x67, 0x42, 0xC0, 0x1F}, pps = {0x68, 0xCE},
                               unit = {0, 0, 0, 1, 0x65, 0x88};
    struct Case {
        const char* what;
        bool withSets;
        std::vector<uint8_t> sps, pps, accessUnit;
        bool opens, hasSets;
        size_t accessUnitBytes;
    };
    const Case cases[] = {
        {"sets and unit", true, sps, pps, unit, true, true, unit.size()},
        {"unit only", false, {}, {}, unit, true, false, unit.size()},
        {"sets, unit of 4 bytes", true, sps, pps, {0, 0, 0, 1}, true, true, 0},
        {"SPS length 0", true, {}, pps, unit, false, false, 0},
        {"PPS length 0", true, sps, {}, unit, false, false, 0},
    };
    for (const auto& c : cases) {
        CameraRecordFields fields;
        fields.withParameterSets = c.withSets;
        fields.sps = c.sps;
        fields.pps = c.pps;
        fields.accessUnit = c.accessUnit;
        const auto record = openWhole(sealCameraRecord(key, 1, cameraRecordPlaintext(fields)));
        ASSERT_EQ(bool(record), c.opens) << c.what;
        if (!record) continue;
        EXPECT_EQ(record->sps.has_value(), c.hasSets) << c.what;
        if (c.hasSets) {
            EXPECT_EQ(*record->sps, c.sps) << c.what;
            EXPECT_EQ(*record->pps, c.pps) << c.what;
        }
        EXPECT_EQ(record->accessUnit.size(), c.accessUnitBytes) << c.what;
    }
}

TEST(CameraStreamRecords, TruncatedParameterSetsAndShortPlaintextsAreDropped) {
    CameraRecordFields fields;
    fields.withParameterSets = true;
    fields.sps = {0x67, 0x42, 0xC0, 0x1F};
    fields.pps = {0x68, 0xCE};
    const auto whole = cameraRecordPlaintext(fields);
    // Every cut inside the parameter-set section drops the record; the bare header of 17 bytes too.
    for (size_t cut = 17; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> plaintext(whole.begin(), whole.begin() + std::ptrdiff_t(cut));
        EXPECT_FALSE(openWhole(sealCameraRecord(key, 1, plaintext))) << cut;
    }
    EXPECT_TRUE(openWhole(sealCameraRecord(key, 1, whole)));
}

}  // namespace
}  // namespace tavlin
