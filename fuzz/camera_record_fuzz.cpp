// Camera-stream records of any declared size: the input is a run of plaintexts, each a 2-byte
// big-endian length and that many bytes; every one is sealed under a fixed key into one stream,
// which is framed, opened and handed to the frame feed as the camera bridge does. The decoder and
// the frame pool behind the feed check that nothing above the stream's size bound reaches them.
// The input itself also goes through framing and opening as raw stream bytes.
#include <algorithm>
#include <memory>
#include <vector>

#include "TavlinMac/media/camera/camera_frame_feed.h"
#include "TavlinMac/media/camera/camera_stream_bound.h"
#include "fuzz/fuzz_check.h"
#include "kit/crypto.h"
#include "tests/support/camera/camera_record_writer.h"

namespace tavlin {
namespace {

namespace Bound = CameraStreamBound;
namespace Records = CameraStreamRecords;

const CVSessionKey& fixedKey() {
    static const CVSessionKey key(std::vector<uint8_t>(32, 0x5C));
    return key;
}

// Every NAL unit of a length-prefixed access unit that is an SPS fits the bound.
void checkInBandSets(std::span<const uint8_t> unit) {
    Bound::forEachNalUnit(unit, [](std::span<const uint8_t> nal) {
        if (!nal.empty() && (nal[0] & 0x1F) == 7) {
            const auto size = Bound::sequencePictureSize(nal);
            FUZZ_CHECK(size && Bound::fits(size->width, size->height));
        }
        return true;
    });
}

class CheckingSession final : public platform::VideoDecoderSession {
  public:
    Result decode(std::span<const uint8_t> accessUnit, platform::PixelBufferPool& pool) override {
        FUZZ_CHECK(Bound::fits(pool.width(), pool.height()));
        checkInBandSets(accessUnit);
        return {nullptr, platform::VideoDecoderFailure::noPicture, -1};
    }
    void invalidate() override {}
};

// Stands where libavcodec stands: whatever reaches it must fit.
class CheckingDecoder final : public platform::VideoDecoder {
  public:
    Made makeH264Session(std::span<const uint8_t> sps, std::span<const uint8_t>, int64_t maxPixels) override {
        FUZZ_CHECK(maxPixels == Bound::decoderMaxPixels);
        const auto size = Bound::sequencePictureSize(sps);
        FUZZ_CHECK(size && Bound::fits(size->width, size->height));
        return {std::make_shared<CheckingSession>(), platform::VideoDecoderFailure::none, 0};
    }
};

// No camera: decoded frames would stop at the missing sink, and the decoder above gives none.
class NoCamera final : public platform::CameraDevices {
  public:
    std::vector<platform::CameraDeviceInfo> devices() override { return {}; }
    bool setSinkFormat(const std::string&, size_t, size_t) override { return false; }
    std::shared_ptr<platform::CameraSinkQueue> sinkQueue(const std::string&, size_t) override {
        return nullptr;
    }
    std::optional<std::string> startStream(const std::string&, size_t) override { return "no camera"; }
    void stopStream(const std::string&, size_t) override {}
};

struct Bridge {
    Bridge() {
        platform::PixelBufferPool::setMadeHookForTesting(
            [](int width, int height) { FUZZ_CHECK(Bound::fits(width, height)); });
    }
    Guarded<CameraStreamState> state;
    std::shared_ptr<CameraDiagnostics> diagnostics = std::make_shared<CameraDiagnostics>(
        std::make_shared<ManualClock>(), [](Logger::Level, std::string_view) {});
    CameraFrameFeed feed{state, std::make_shared<CheckingDecoder>(), std::make_shared<NoCamera>(),
                         diagnostics, nullptr};
};

Bridge& bridge() {
    static Bridge made;
    return made;
}

void feedStream(std::vector<uint8_t> stream) {
    Records::frame(stream, [](auto lengthBytes, std::span<const uint8_t> box) {
        const auto record = Records::open(box, lengthBytes, fixedKey());
        if (!record) return;
        FUZZ_CHECK(record->width >= Records::minimumWidth && record->height >= Records::minimumHeight);
        // A record that passes the bound fits it by every size it carries.
        if (!Bound::refusal(*record)) {
            FUZZ_CHECK(Bound::fits(record->width, record->height));
            if (record->sps) {
                const auto size = Bound::sequencePictureSize(*record->sps);
                FUZZ_CHECK(size && Bound::fits(size->width, size->height));
            }
        }
        bridge().feed.handleRecord(*record, 1);
    });
}

std::vector<uint8_t> sealedStream(std::span<const uint8_t> input) {
    std::vector<uint8_t> stream;
    uint64_t counter = 0;
    for (size_t at = 0; input.size() - at >= 2;) {
        const size_t length = std::min((size_t(input[at]) << 8) | input[at + 1], input.size() - at - 2);
        const auto from = input.begin() + long(at) + 2;
        const std::vector<uint8_t> plaintext(from, from + long(length));
        at += 2 + length;
        const auto sealed = test::sealCameraRecord(fixedKey(), counter++, plaintext);
        stream.insert(stream.end(), sealed.begin(), sealed.end());
    }
    return stream;
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> input(data, size);
    tavlin::feedStream(tavlin::sealedStream(input));
    tavlin::feedStream(std::vector<uint8_t>(input.begin(), input.end()));
    return 0;
}
