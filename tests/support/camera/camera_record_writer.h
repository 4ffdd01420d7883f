#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kit/crypto_aead.h"
#include "tests/support/camera/h264_test_encoder.h"

namespace tavlin::test {

// What the phone puts into one camera-stream record.
struct CameraRecordFields {
    uint16_t width = 1280;
    uint16_t height = 720;
    uint32_t fps = 30;
    // Written with their lengths (an empty set gives a length of 0) when `withParameterSets`.
    bool withParameterSets = false;
    std::vector<uint8_t> sps;
    std::vector<uint8_t> pps;
    // Length-prefixed NAL units.
    std::vector<uint8_t> accessUnit;
};

// The record of one encoded picture, its parameter sets included when the picture carries them.
CameraRecordFields recordFieldsOf(const H264Sample& sample, uint16_t width, uint16_t height,
                                  uint32_t fps = 30);

std::vector<uint8_t> cameraRecordPlaintext(const CameraRecordFields& fields);

// The record as sent: length, nonce, ciphertext, tag. The nonce is made from `counter`; `aad`
// replaces the length bytes as additional data, to make a record that must not open.
std::vector<uint8_t> sealCameraRecord(const CVSessionKey& key, uint64_t counter,
                                      const std::vector<uint8_t>& plaintext,
                                      std::optional<std::vector<uint8_t>> aad = std::nullopt);

}  // namespace tavlin::test
