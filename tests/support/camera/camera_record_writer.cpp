#include "tests/support/camera/camera_record_writer.h"

#include <stdexcept>

namespace tavlin::test {

namespace {

void putBigEndian(std::vector<uint8_t>& out, uint64_t value, int bytes) {
    for (int shift = (bytes - 1) * 8; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

}  // namespace

CameraRecordFields recordFieldsOf(const H264Sample& sample, uint16_t width, uint16_t height, uint32_t fps) {
    CameraRecordFields fields;
    fields.width = width;
    fields.height = height;
    fields.fps = fps;
    fields.withParameterSets = !sample.sps.empty();
    fields.sps = sample.sps;
    fields.pps = sample.pps;
    fields.accessUnit = sample.accessUnit;
    return fields;
}

std::vector<uint8_t> cameraRecordPlaintext(const CameraRecordFields& fields) {
    std::vector<uint8_t> out;
    out.push_back(fields.withParameterSets ? 0x01 : 0x00);
    putBigEndian(out, fields.width, 2);
    putBigEndian(out, fields.height, 2);
    putBigEndian(out, 0, 8);
    putBigEndian(out, fields.fps, 4);
    if (fields.withParameterSets) {
        putBigEndian(out, fields.sps.size(), 2);
        out.insert(out.end(), fields.sps.begin(), fields.sps.end());
        putBigEndian(out, fields.pps.size(), 2);
        out.insert(out.end(), fields.pps.begin(), fields.pps.end());
    }
    out.insert(out.end(), fields.accessUnit.begin(), fields.accessUnit.end());
    return out;
}

std::vector<uint8_t> sealCameraRecord(const CVSessionKey& key, uint64_t counter,
                                      const std::vector<uint8_t>& plaintext,
                                      std::optional<std::vector<uint8_t>> aad) {
    const uint32_t boxLength = uint32_t(12 + plaintext.size() + CVSessionKey::tagLength);
    std::vector<uint8_t> record;
    putBigEndian(record, boxLength, 4);
    const std::vector<uint8_t> lengthBytes(record.begin(), record.end());
    const CVNonce nonce = CVCrypto::makeNonce(0x43414D31, counter);
    record.insert(record.end(), nonce.begin(), nonce.end());
    const size_t sealedAt = record.size();
    record.resize(sealedAt + plaintext.size() + CVSessionKey::tagLength);
    if (!key.sealInto(nonce, aad ? *aad : lengthBytes, plaintext,
                      std::span<uint8_t>(record).subspan(sealedAt)))
        throw std::runtime_error("sealing a camera record failed");
    return record;
}

}  // namespace tavlin::test
