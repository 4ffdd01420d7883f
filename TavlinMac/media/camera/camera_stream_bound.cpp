#include "TavlinMac/media/camera/camera_stream_bound.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace tavlin::CameraStreamBound {

namespace {

constexpr uint8_t nalTypeMask = 0x1F;
constexpr uint8_t nalTypeSps = 7;
// Values beyond 32 bits of exp-Golomb code are no picture size anybody sends.
constexpr int maximumGolombPrefix = 31;

// Reads the bits of a NAL unit's payload, emulation-prevention bytes taken out.
class BitReader {
  public:
    explicit BitReader(std::span<const uint8_t> nal) {
        bytes_.reserve(nal.size());
        int zeros = 0;
        for (const uint8_t byte : nal) {
            if (zeros >= 2 && byte == 0x03) {
                zeros = 0;
                continue;
            }
            zeros = byte == 0 ? zeros + 1 : 0;
            bytes_.push_back(byte);
        }
    }

    bool ok() const { return ok_; }

    uint32_t bits(int count) {
        uint32_t value = 0;
        for (int index = 0; index < count; ++index) value = (value << 1) | bit();
        return value;
    }

    uint32_t bit() {
        if (at_ >= bytes_.size() * 8) {
            ok_ = false;
            return 0;
        }
        const uint32_t value = (bytes_[at_ / 8] >> (7 - at_ % 8)) & 1;
        ++at_;
        return value;
    }

    uint64_t unsignedGolomb() {
        int zeros = 0;
        while (ok_ && bit() == 0) {
            if (++zeros > maximumGolombPrefix) {
                ok_ = false;
                return 0;
            }
        }
        if (!ok_) return 0;
        return ((uint64_t(1) << zeros) - 1) + bits(zeros);
    }

    void skipSignedGolomb() { (void)unsignedGolomb(); }

  private:
    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
    bool ok_ = true;
};

// The profiles whose SPS carries chroma format, bit depths and scaling matrices.
bool hasChromaFormatFields(uint32_t profile) {
    static constexpr uint32_t profiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
    return std::find(std::begin(profiles), std::end(profiles), profile) != std::end(profiles);
}

void skipScalingList(BitReader& reader, int size) {
    int64_t last = 8;
    int64_t next = 8;
    for (int index = 0; index < size && reader.ok(); ++index) {
        if (next != 0) {
            // se(v): the code number maps to alternating signs.
            const uint64_t code = reader.unsignedGolomb();
            const int64_t delta = code & 1 ? int64_t((code + 1) / 2) : -int64_t(code / 2);
            next = ((last + delta) % 256 + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

std::string sizeText(int64_t width, int64_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::string limitText() {
    return " (limit " + std::to_string(maximumSide) + " a side, " + std::to_string(maximumPixels) +
           " pixels)";
}

std::optional<std::string> spsRefusal(std::span<const uint8_t> sps, const char* where) {
    const auto size = sequencePictureSize(sps);
    if (!size) return std::string("unreadable SPS ") + where;
    if (!fits(size->width, size->height))
        return std::string("SPS ") + where + " for " + sizeText(size->width, size->height) + limitText();
    return std::nullopt;
}

}  // namespace

bool fits(int64_t width, int64_t height) {
    return width > 0 && height > 0 && width <= maximumSide && height <= maximumSide &&
           width * height <= maximumPixels;
}

std::optional<PictureSize> sequencePictureSize(std::span<const uint8_t> sps) {
    if (sps.empty() || (sps[0] & nalTypeMask) != nalTypeSps) return std::nullopt;
    BitReader reader(sps.subspan(1));
    const uint32_t profile = reader.bits(8);
    (void)reader.bits(16);          // constraint flags and level
    (void)reader.unsignedGolomb();  // seq_parameter_set_id
    if (hasChromaFormatFields(profile)) {
        const uint64_t chromaFormat = reader.unsignedGolomb();
        if (chromaFormat == 3) (void)reader.bit();  // separate colour planes
        (void)reader.unsignedGolomb();              // luma bit depth
        (void)reader.unsignedGolomb();              // chroma bit depth
        (void)reader.bit();                         // transform bypass
        if (reader.bit()) {
            const int lists = chromaFormat == 3 ? 12 : 8;
            for (int index = 0; index < lists && reader.ok(); ++index)
                if (reader.bit()) skipScalingList(reader, index < 6 ? 16 : 64);
        }
    }
    (void)reader.unsignedGolomb();  // log2_max_frame_num_minus4
    const uint64_t orderType = reader.unsignedGolomb();
    if (orderType == 0) {
        (void)reader.unsignedGolomb();
    } else if (orderType == 1) {
        (void)reader.bit();
        reader.skipSignedGolomb();
        reader.skipSignedGolomb();
        const uint64_t cycle = reader.unsignedGolomb();
        if (cycle > 255) return std::nullopt;
        for (uint64_t index = 0; index < cycle && reader.ok(); ++index) reader.skipSignedGolomb();
    }
    (void)reader.unsignedGolomb();  // max_num_ref_frames
    (void)reader.bit();             // gaps in frame_num allowed
    const uint64_t widthInMacroblocks = reader.unsignedGolomb() + 1;
    const uint64_t heightInMapUnits = reader.unsignedGolomb() + 1;
    const bool framesOnly = reader.bit() != 0;
    if (!reader.ok()) return std::nullopt;
    // Both factors stay below 2^33, so the products cannot overflow.
    return PictureSize{int64_t(widthInMacroblocks * 16),
                       int64_t(heightInMapUnits * 16 * (framesOnly ? 1 : 2))};
}

std::optional<std::string> refusal(const CameraStreamRecords::Record& record) {
    if (!fits(record.width, record.height))
        return "declared " + sizeText(record.width, record.height) + limitText();
    if (record.sps)
        if (auto why = spsRefusal(*record.sps, "in the header")) return why;
    // The decoder also takes parameter sets that come inside the access unit.
    std::optional<std::string> why;
    forEachNalUnit(record.accessUnit, [&](std::span<const uint8_t> nal) {
        if (!nal.empty() && (nal[0] & nalTypeMask) == nalTypeSps) why = spsRefusal(nal, "in the access unit");
        return !why;
    });
    return why;
}

}  // namespace tavlin::CameraStreamBound
