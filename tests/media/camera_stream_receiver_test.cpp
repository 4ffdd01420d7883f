// The camera stream over a connected socket pair: framing across reads, bad lengths, replaced
// connections, the streaming flag and teardowns.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include "TavlinMac/media/camera/camera_stream_receiver.h"
#include "platform/ffmpeg/av_video_decoder.h"
#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/camera/fake_camera_devices.h"
#include "tests/support/camera/h264_test_encoder.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using test::FakeCameraDevices;

const CVSessionKey key(std::vector<uint8_t>(32, 0x33));

// The phone's end of one connection.
struct PhoneEnd {
    int fd = -1;
    ~PhoneEnd() {
        if (fd >= 0) ::close(fd);
    }
    void send(const std::vector<uint8_t>& bytes) const {
        size_t at = 0;
        while (at < bytes.size()) {
            const ssize_t sent = ::send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (sent <= 0) return;
            at += size_t(sent);
        }
    }
    // True once the other side closed: a read returns 0 (or an error).
    bool closedByHost() const {
        char byte;
        return ::recv(fd, &byte, 1, MSG_DONTWAIT) == 0;
    }
};

class CameraStreamReceiverTest : public ::testing::Test {
  protected:
    CameraStreamReceiverTest() {
        devices->setDevices({FakeCameraDevices::camera(CameraIdentity::deviceUID, CameraIdentity::deviceName,
                                                       {{1280, 720}, {640, 480}})});
        devices->setQueueCapacity(1000);
    }

    // Hands the host's end of a fresh socket pair to the receiver.
    std::unique_ptr<PhoneEnd> connect(std::vector<uint8_t> initialBytes = {}) {
        int fds[2];
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
        asio::io_context serverIo;  // stands for the server's, which may end before the stream
        asio::ip::tcp::socket socket(serverIo);
        socket.assign(asio::ip::tcp::v4(), fds[0]);
        receiver.acceptStream(std::move(socket), "phone-1", key, std::move(initialBytes));
        auto phone = std::make_unique<PhoneEnd>();
        phone->fd = fds[1];
        return phone;
    }

    std::vector<std::vector<uint8_t>> encodedRecords(int count, uint64_t firstCounter = 0) {
        std::vector<std::vector<uint8_t>> records;
        auto encoder = test::H264TestEncoder::make(640, 480, 30);
        if (!encoder) return records;
        for (int index = 0; index < count; ++index) {
            auto sample = encoder->encode(test::testPattern(640, 480, index));
            test::CameraRecordFields fields;
            fields.width = 640;
            fields.height = 480;
            fields.withParameterSets = !sample->sps.empty();
            fields.sps = sample->sps;
            fields.pps = sample->pps;
            fields.accessUnit = sample->accessUnit;
            records.push_back(test::sealCameraRecord(key, firstCounter + uint64_t(index),
                                                     test::cameraRecordPlaintext(fields)));
        }
        return records;
    }

    size_t framesFed() const { return devices->queue()->frames().size(); }
    bool hasConnection() {
        return state.withLock([](const CameraStreamState& s) { return bool(s.activeConnection); });
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<CameraDiagnostics> diagnostics =
        std::make_shared<CameraDiagnostics>(clock, [](Logger::Level, std::string_view) {});
    std::shared_ptr<FakeCameraDevices> devices = std::make_shared<FakeCameraDevices>();
    Guarded<CameraStreamState> state;
    std::atomic<int> published{0};
    CameraFrameFeed feed{state, std::make_shared<platform::AvVideoDecoder>(), devices, diagnostics,
                         [this] { ++published; }};
    CameraStreamReceiver receiver{state, feed, devices, diagnostics, [this] { ++published; }};
};

#define RECORDS_OR_SKIP(name, count)   \
    auto name = encodedRecords(count); \
    if (name.empty()) GTEST_SKIP() << "this libavcodec has no H.264 encoder to make the stream";

TEST_F(CameraStreamReceiverTest, RecordsSplitAcrossReadsAndInitialBytesAreAllDecoded) {
    RECORDS_OR_SKIP(records, 4);
    std::vector<uint8_t> stream;
    for (const auto& record : records) stream.insert(stream.end(), record.begin(), record.end());
    // The first record and three bytes of the second's length arrive with the upgrade.
    const size_t initial = records[0].size() + 3;
    auto phone = connect(std::vector<uint8_t>(stream.begin(), stream.begin() + std::ptrdiff_t(initial)));
    for (size_t at = initial; at < stream.size(); at += 1000) {
        phone->send(
            std::vector<uint8_t>(stream.begin() + std::ptrdiff_t(at),
                                 stream.begin() + std::ptrdiff_t(std::min(stream.size(), at + 1000))));
        receiver.streamQueue().drain();
    }
    ASSERT_TRUE(waitUntil([&] { return framesFed() == 4; }));
    EXPECT_TRUE(hasConnection());
}

TEST_F(CameraStreamReceiverTest, InitialBytesShorterThanALengthWaitForMore) {
    RECORDS_OR_SKIP(records, 1);
    const auto& record = records[0];
    auto phone = connect(std::vector<uint8_t>(record.begin(), record.begin() + 2));
    receiver.streamQueue().drain();
    EXPECT_EQ(framesFed(), 0u);
    phone->send(std::vector<uint8_t>(record.begin() + 2, record.end()));
    ASSERT_TRUE(waitUntil([&] { return framesFed() == 1; }));
}

TEST_F(CameraStreamReceiverTest, ARecordWithTheWrongAdditionalDataIsSkipped) {
    RECORDS_OR_SKIP(records, 2);
    // The second record is sealed over other length bytes; the first carries the parameter sets.
    auto encoder = test::H264TestEncoder::make(640, 480, 30);
    auto first = encoder->encode(test::testPattern(640, 480, 0));
    auto second = encoder->encode(test::testPattern(640, 480, 1));
    auto third = encoder->encode(test::testPattern(640, 480, 2));
    auto seal = [&](const test::H264Sample& sample, uint64_t counter,
                    std::optional<std::vector<uint8_t>> aad) {
        test::CameraRecordFields fields;
        fields.width = 640;
        fields.height = 480;
        fields.withParameterSets = !sample.sps.empty();
        fields.sps = sample.sps;
        fields.pps = sample.pps;
        fields.accessUnit = sample.accessUnit;
        return test::sealCameraRecord(key, counter, test::cameraRecordPlaintext(fields), aad);
    };
    auto phone = connect();
    phone->send(seal(*first, 0, std::nullopt));
    phone->send(seal(*second, 1, std::vector<uint8_t>{9, 9, 9, 9}));
    phone->send(seal(*third, 2, std::nullopt));
    ASSERT_TRUE(waitUntil([&] { return framesFed() == 2; }));
    EXPECT_TRUE(hasConnection());
}

TEST_F(CameraStreamReceiverTest, LengthsOutOfBoundsTearTheStreamDown) {
    for (uint32_t length : {27u, 4'194'305u}) {
        auto phone = connect();
        EXPECT_TRUE(receiver.isStreamingVideo());
        phone->send({uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8), uint8_t(length)});
        ASSERT_TRUE(waitUntil([&] { return phone->closedByHost(); })) << length;
        receiver.streamQueue().drain();
        EXPECT_FALSE(hasConnection());
        EXPECT_FALSE(receiver.isStreamingVideo());
    }
    // The largest length is read on: the stream stays up while the record is incomplete.
    auto phone = connect();
    phone->send({0x00, 0x40, 0x00, 0x00, 1, 2, 3});
    receiver.streamQueue().drain();
    EXPECT_TRUE(hasConnection());
}

TEST_F(CameraStreamReceiverTest, ASecondConnectionReplacesTheFirstWhoseEndLeavesItAlone) {
    RECORDS_OR_SKIP(records, 2);
    auto first = connect();
    first->send(records[0]);
    ASSERT_TRUE(waitUntil([&] { return framesFed() == 1; }));
    auto second = connect();
    ASSERT_TRUE(waitUntil([&] { return first->closedByHost(); }));
    receiver.streamQueue().drain();
    EXPECT_TRUE(hasConnection());
    EXPECT_EQ(state.snapshot().generation, 2u);
    // The decoder carried over: an access unit without parameter sets decodes on the new stream.
    second->send(records[1]);
    ASSERT_TRUE(waitUntil([&] { return framesFed() == 2; }));
    // A stale teardown only publishes.
    const int before = published;
    receiver.teardownStream(1);
    EXPECT_TRUE(hasConnection());
    EXPECT_EQ(published, before + 1);
}

TEST_F(CameraStreamReceiverTest, TheStreamingFlagHoldsForOneAndAHalfSecondsAndEndsWithTheStream) {
    auto phone = connect();
    EXPECT_TRUE(receiver.isStreamingVideo());
    clock->advance(1.4);
    EXPECT_TRUE(receiver.isStreamingVideo());
    clock->advance(0.2);
    EXPECT_FALSE(receiver.isStreamingVideo());
    // The phone going away tears the stream down.
    phone.reset();
    ASSERT_TRUE(waitUntil([&] { return !hasConnection(); }));
    receiver.teardownStream(std::nullopt);
    EXPECT_FALSE(receiver.isStreamingVideo());
}

}  // namespace
}  // namespace tavlin
