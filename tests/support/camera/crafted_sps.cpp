#include "tests/support/camera/crafted_sps.h"

namespace tavlin::test {

namespace {

class BitWriter {
  public:
    void bits(uint64_t value, int count) {
        for (int index = count - 1; index >= 0; --index) bit(uint32_t(value >> index) & 1);
    }
    void bit(uint32_t value) {
        current_ = uint8_t(current_ << 1 | value);
        if (++filled_ == 8) {
            bytes_.push_back(current_);
            current_ = 0;
            filled_ = 0;
        }
    }
    void unsignedGolomb(uint64_t value) {
        const uint64_t code = value + 1;
        int length = 0;
        while ((code >> length) > 1) ++length;
        bits(0, length);
        bits(code, length + 1);
    }
    // rbsp_trailing_bits: a one, then zeros to the byte's end.
    std::vector<uint8_t> finish() {
        bit(1);
        while (filled_ != 0) bit(0);
        return bytes_;
    }

  private:
    std::vector<uint8_t> bytes_;
    uint8_t current_ = 0;
    int filled_ = 0;
};

}  // namespace

std::vector<uint8_t> writeSps(const CraftedSps& fields) {
    BitWriter writer;
    writer.bits(fields.profile, 8);
    writer.bits(0, 8);  // constraint flags
    writer.bits(fields.level, 8);
    writer.unsignedGolomb(0);  // seq_parameter_set_id
    if (fields.profile == 100) {
        writer.unsignedGolomb(1);  // 4:2:0
        writer.unsignedGolomb(0);  // 8-bit luma
        writer.unsignedGolomb(0);  // 8-bit chroma
        writer.bit(0);             // no transform bypass
        writer.bit(0);             // no scaling matrices
    }
    writer.unsignedGolomb(0);  // log2_max_frame_num_minus4
    writer.unsignedGolomb(2);  // picture order count type 2
    writer.unsignedGolomb(fields.referenceFrames);
    writer.bit(0);  // no gaps in frame_num
    writer.unsignedGolomb(fields.widthInMacroblocks - 1);
    writer.unsignedGolomb(fields.heightInMapUnits - 1);
    writer.bit(fields.framesOnly ? 1 : 0);
    if (!fields.framesOnly) writer.bit(0);  // no adaptive frame/field
    writer.bit(1);                          // direct 8x8 inference
    writer.bit(0);                          // no cropping
    writer.bit(0);                          // no VUI
    const auto payload = writer.finish();

    std::vector<uint8_t> nal = {0x67};
    int zeros = 0;
    for (const uint8_t byte : payload) {
        if (zeros >= 2 && byte <= 3) {
            nal.push_back(0x03);
            zeros = 0;
        }
        nal.push_back(byte);
        zeros = byte == 0 ? zeros + 1 : 0;
    }
    return nal;
}

}  // namespace tavlin::test
