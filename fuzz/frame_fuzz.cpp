// UDP frames: the clear header, opening any bytes under a fixed key, and sealing any payload under
// that key and opening it again. Opening fails only with a packet error, never with anything else,
// and a frame opens once behind a replay window.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <array>
#include <optional>
#include <variant>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/frame.h"

namespace tavlin {
namespace {

const CVSessionKey& fixedKey() {
    static const CVSessionKey key = [] {
        std::array<uint8_t, 32> bytes{};
        for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 1);
        return CVSessionKey(bytes);
    }();
    return key;
}

void checkHeader(std::span<const uint8_t> frame) {
    try {
        const CVFrameHeader header = CVFrameHeader::parse(frame);
        const auto encoded = header.encoded();
        FUZZ_CHECK(std::equal(encoded.begin(), encoded.end(), frame.begin()));
        FUZZ_CHECK(CVFrameHeader::parse(frame) == header);
    } catch (const CVPacketError& error) {
        using Case = CVPacketError::Case;
        FUZZ_CHECK(error.kind() == Case::frameTooShort || error.kind() == Case::invalidMagic ||
                   error.kind() == Case::unsupportedVersion);
    }
}

void checkOpen(std::span<const uint8_t> frame) {
    for (const CVPacketDirection direction : EnumInfo<CVPacketDirection>::all) {
        try {
            (void)CVPacket::decrypt(frame, fixedKey(), direction);
        } catch (const CVPacketError&) {
        }
    }
}

// The payload's own decoding: the packet's encoding, or the error.
std::variant<std::vector<uint8_t>, CVPacketError::Case> decodedForm(std::span<const uint8_t> payload) {
    try {
        return CVPacket::decodePayload(payload).encodePayload();
    } catch (const CVPacketError& error) {
        return error.kind();
    }
}

void checkSealThenOpen(FuzzedDataProvider& in) {
    const uint64_t hash = in.ConsumeIntegral<uint64_t>();
    const uint64_t seq = in.ConsumeIntegral<uint64_t>();
    const CVPacketDirection direction = in.PickValueInArray(EnumInfo<CVPacketDirection>::all);
    const size_t flipAt = in.ConsumeIntegral<size_t>();
    const bool flip = in.ConsumeBool();
    const std::vector<uint8_t> payload = in.ConsumeRemainingBytes<uint8_t>();

    // A frame as a peer seals it: the clear header, then the payload sealed over it.
    const auto aad = CVFrameHeader(CVConstants::wireVersion, hash, seq).encoded();
    std::vector<uint8_t> frame(aad.begin(), aad.end());
    const auto sealed = CVCrypto::seal(payload, fixedKey(), direction, seq, aad);
    frame.insert(frame.end(), sealed.begin(), sealed.end());

    const auto expected = decodedForm(payload);
    ReplayWindow window;
    try {
        const auto [opened, packet] = CVPacket::decrypt(frame, fixedKey(), direction, window);
        FUZZ_CHECK(opened.deviceIDHash == hash && opened.seq == seq);
        FUZZ_CHECK(std::holds_alternative<std::vector<uint8_t>>(expected));
        FUZZ_CHECK(packet.encodePayload() == std::get<std::vector<uint8_t>>(expected));
    } catch (const CVPacketError& error) {
        FUZZ_CHECK(std::holds_alternative<CVPacketError::Case>(expected));
        FUZZ_CHECK(error.kind() == std::get<CVPacketError::Case>(expected));
        return;
    }
    // The same frame again is a replay.
    try {
        (void)CVPacket::decrypt(frame, fixedKey(), direction, window);
        FUZZ_CHECK(false);
    } catch (const CVPacketError& error) {
        FUZZ_CHECK(error.kind() == CVPacketError::Case::replayRejected);
    }
    // One flipped bit anywhere, or the other direction, and it no longer opens.
    std::vector<uint8_t> damaged = frame;
    if (flip) damaged[flipAt % damaged.size()] ^= 0x01;
    const CVPacketDirection opposite = direction == CVPacketDirection::clientToServer
                                           ? CVPacketDirection::serverToClient
                                           : CVPacketDirection::clientToServer;
    try {
        (void)CVPacket::decrypt(damaged, fixedKey(), flip ? direction : opposite);
        FUZZ_CHECK(false);
    } catch (const CVPacketError& error) {
        FUZZ_CHECK(error.kind() != CVPacketError::Case::replayRejected);
    }
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    tavlin::checkHeader(bytes);
    tavlin::checkOpen(bytes);
    FuzzedDataProvider in(data, size);
    tavlin::checkSealThenOpen(in);
    return 0;
}
