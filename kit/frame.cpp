#include "kit/frame.h"

#include <algorithm>

#include "kit/constants.h"
#include "kit/crypto.h"

namespace tavlin {

namespace {

uint64_t readBE64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
    return v;
}

void writeBE64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

// Opens the sealed part of a frame whose header is already parsed, then decodes the packet.
std::pair<CVFrameHeader, CVPacket> openParsed(const CVFrameHeader& header, std::span<const uint8_t> frame,
                                              const CVSessionKey& key, uint32_t noncePrefix) {
    auto packet = openFramePayload(header, frame, key, noncePrefix);
    if (!packet) throw CVPacketError::decryptionFailed();
    return {header, std::move(*packet)};
}

}  // namespace

std::optional<CVPacket> openFramePayload(const CVFrameHeader& header, std::span<const uint8_t> frame,
                                         const CVSessionKey& key, uint32_t noncePrefix) {
    if (frame.size() < CVFrameHeader::minimumFrameLength) return std::nullopt;
    const auto aad = frame.first(CVFrameHeader::headerLength);
    const auto sealed = frame.subspan(CVFrameHeader::headerLength);

    // Input packets are a few bytes: open them on the stack, so the hot path does not allocate.
    const std::size_t n = sealed.size() - CVSessionKey::tagLength;
    std::array<uint8_t, 256> small;
    std::vector<uint8_t> large;
    std::span<uint8_t> plaintext;
    if (n <= small.size()) {
        plaintext = std::span<uint8_t>(small).first(n);
    } else {
        large.resize(n);
        plaintext = large;
    }
    if (!key.openInto(CVCrypto::makeNonce(noncePrefix, header.seq), aad, sealed, plaintext))
        return std::nullopt;
    return CVPacket::decodePayload(plaintext);
}

std::optional<CVFrameHeader> CVFrameHeader::tryParse(std::span<const uint8_t> frame) noexcept {
    if (frame.size() < minimumFrameLength || frame[0] != CVConstants::magicByte0 ||
        frame[1] != CVConstants::magicByte1 || frame[2] != CVConstants::wireVersion) {
        return std::nullopt;
    }
    return CVFrameHeader(frame[2], readBE64(frame.data() + 3), readBE64(frame.data() + 11));
}

CVFrameHeader CVFrameHeader::parse(std::span<const uint8_t> frame) {
    if (auto header = tryParse(frame)) return *header;
    if (frame.size() < minimumFrameLength) {
        throw CVPacketError::frameTooShort(static_cast<int64_t>(minimumFrameLength),
                                           static_cast<int64_t>(frame.size()));
    }
    if (frame[0] != CVConstants::magicByte0 || frame[1] != CVConstants::magicByte1) {
        throw CVPacketError::invalidMagic(frame[0], frame[1]);
    }
    throw CVPacketError::unsupportedVersion(frame[2]);
}

std::array<uint8_t, CVFrameHeader::headerLength> CVFrameHeader::encoded() const {
    std::array<uint8_t, headerLength> out{};
    out[0] = CVConstants::magicByte0;
    out[1] = CVConstants::magicByte1;
    out[2] = version;
    writeBE64(out.data() + 3, deviceIDHash);
    writeBE64(out.data() + 11, seq);
    return out;
}

std::vector<uint8_t> CVPacket::encrypted(uint64_t deviceIDHash, uint64_t seq, const CVSessionKey& key,
                                         uint32_t noncePrefix) const {
    // Encoding first into a per-thread buffer gives the exact frame size, so the frame is
    // allocated once at its final length.
    thread_local std::vector<uint8_t> payload;
    payload.clear();
    encodePayload(payload);

    const auto header = CVFrameHeader(CVConstants::wireVersion, deviceIDHash, seq).encoded();
    std::vector<uint8_t> frame(header.size() + payload.size() + CVSessionKey::tagLength);
    std::copy(header.begin(), header.end(), frame.begin());
    const bool sealed = key.sealInto(CVCrypto::makeNonce(noncePrefix, seq), header, payload,
                                     std::span<uint8_t>(frame).subspan(header.size()));
    // Do not keep a large audio or text payload's buffer alive on this thread.
    if (payload.capacity() > 8192) payload = {};
    if (!sealed) throw CVCryptoError::authenticationFailed();
    return frame;
}

std::vector<uint8_t> CVPacket::encrypted(std::string_view deviceID, uint64_t seq, const CVSessionKey& key,
                                         CVPacketDirection direction) const {
    return encrypted(CVCrypto::deviceIDHash(deviceID), seq, key, noncePrefix(direction));
}

std::pair<CVFrameHeader, CVPacket> CVPacket::decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                     uint32_t noncePrefix) {
    return openParsed(CVFrameHeader::parse(frame), frame, key, noncePrefix);
}

std::pair<CVFrameHeader, CVPacket> CVPacket::decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                     CVPacketDirection direction) {
    return decrypt(frame, key, noncePrefix(direction));
}

std::pair<CVFrameHeader, CVPacket> CVPacket::decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                     uint32_t noncePrefix, ReplayWindow& replayWindow) {
    const CVFrameHeader header = CVFrameHeader::parse(frame);
    // Checked before opening, committed only after the frame authenticated and decoded, so a
    // forged frame never moves the window.
    if (!replayWindow.wouldAccept(header.seq)) throw CVPacketError::replayRejected(header.seq);
    auto opened = openParsed(header, frame, key, noncePrefix);
    if (!replayWindow.accept(header.seq)) throw CVPacketError::replayRejected(header.seq);
    return opened;
}

std::pair<CVFrameHeader, CVPacket> CVPacket::decrypt(std::span<const uint8_t> frame, const CVSessionKey& key,
                                                     CVPacketDirection direction,
                                                     ReplayWindow& replayWindow) {
    return decrypt(frame, key, noncePrefix(direction), replayWindow);
}

}  // namespace tavlin
