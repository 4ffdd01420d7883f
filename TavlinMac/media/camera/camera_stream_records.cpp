#include "TavlinMac/media/camera/camera_stream_records.h"

#include <algorithm>

namespace tavlin::CameraStreamRecords {

namespace {

uint32_t readBigEndian(std::span<const uint8_t> bytes, size_t at, size_t count) {
    uint32_t value = 0;
    for (size_t index = 0; index < count; ++index) value = (value << 8) | bytes[at + index];
    return value;
}

}  // namespace

FramingOutcome frame(
    std::vector<uint8_t>& buffer,
    const std::function<void(std::span<const uint8_t, lengthFieldSize>, std::span<const uint8_t>)>& record) {
    size_t at = 0;
    FramingOutcome outcome = FramingOutcome::needMore;
    while (buffer.size() - at >= lengthFieldSize) {
        const uint32_t length = readBigEndian(buffer, at, lengthFieldSize);
        if (length < minimumBoxLength || length > maximumBoxLength) {
            outcome = FramingOutcome::badLength;
            break;
        }
        if (buffer.size() - at < size_t(length) + lengthFieldSize) break;
        const std::span<const uint8_t> all(buffer);
        record(all.subspan(at).first<lengthFieldSize>(), all.subspan(at + lengthFieldSize, length));
        at += lengthFieldSize + length;
    }
    // One erase per call, not per record: a read full of small records stays linear.
    buffer.erase(buffer.begin(), buffer.begin() + std::ptrdiff_t(at));
    return outcome;
}

std::optional<Record> open(std::span<const uint8_t> box,
                           std::span<const uint8_t, lengthFieldSize> lengthBytes, const CVSessionKey& key) {
    if (box.size() < minimumBoxLength) return std::nullopt;
    CVNonce nonce{};
    std::copy_n(box.begin(), nonceLength, nonce.begin());
    const auto sealed = box.subspan(nonceLength);
    std::vector<uint8_t> plaintext(sealed.size() - CVSessionKey::tagLength);
    if (!key.openInto(nonce, lengthBytes, sealed, plaintext)) return std::nullopt;
    if (plaintext.size() < minimumPlaintextLength) return std::nullopt;

    const std::span<const uint8_t> text(plaintext);
    Record record;
    const uint8_t flags = text[0];
    record.width = std::max<int32_t>(int32_t(readBigEndian(text, 1, 2)), minimumWidth);
    record.height = std::max<int32_t>(int32_t(readBigEndian(text, 3, 2)), minimumHeight);
    // Bytes 5 to 12 hold a value the stream does not use.
    const uint32_t fps = readBigEndian(text, 13, 4);
    record.fps = fps >= minimumFps && fps <= maximumFps ? fps : fallbackFps;

    size_t at = headerLength;
    if (flags & 0x01) {
        auto takeSet = [&](std::optional<std::vector<uint8_t>>& set) {
            if (text.size() - at < 2) return false;
            const size_t length = readBigEndian(text, at, 2);
            at += 2;
            if (length == 0 || text.size() - at < length) return false;
            set.emplace(text.begin() + std::ptrdiff_t(at), text.begin() + std::ptrdiff_t(at + length));
            at += length;
            return true;
        };
        // At least both length fields must be there before either set is read.
        if (text.size() - at < 4 || !takeSet(record.sps) || !takeSet(record.pps)) return std::nullopt;
    }
    if (text.size() - at >= minimumAccessUnitLength)
        record.accessUnit.assign(text.begin() + std::ptrdiff_t(at), text.end());
    return record;
}

}  // namespace tavlin::CameraStreamRecords
