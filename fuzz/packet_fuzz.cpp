// Packet payloads: any bytes decode to a packet or to one packet error, and what decodes encodes to
// bytes that decode again to the same encoding. Packets with texts and audio that decoding never
// yields (not UTF-8, past the limits) either fail to encode with stringTooLong or come back intact.
#include <fuzzer/FuzzedDataProvider.h>

#include <string>
#include <vector>

#include "fuzz/fuzz_check.h"
#include "kit/packet.h"
#include "kit/utf8.h"

namespace tavlin {
namespace {

// A long text repeats a short piece, so the limits are reached without long inputs.
std::string arbitraryText(FuzzedDataProvider& in) {
    const std::string piece = in.ConsumeRandomLengthString(16);
    const size_t repeat = in.ConsumeBool() ? in.ConsumeIntegralInRange<size_t>(0, 5000) : 1;
    std::string text;
    if (piece.empty()) return text;
    text.reserve(piece.size() * repeat);
    for (size_t i = 0; i < repeat; ++i) text += piece;
    return text;
}

std::vector<uint8_t> arbitraryAudio(FuzzedDataProvider& in) {
    const std::string text = arbitraryText(in);
    return {text.begin(), text.end()};
}

CVPacket packetWithTexts(FuzzedDataProvider& in) {
    switch (in.ConsumeIntegralInRange<int>(0, 4)) {
        case 0: {
            CVPacket::typeDelta p;
            p.backspaces = in.ConsumeIntegral<uint16_t>();
            p.pressReturn = in.ConsumeBool();
            p.text = arbitraryText(in);
            return p;
        }
        case 1: {
            CVPacket::keyCombo p;
            p.repeatCount = in.ConsumeIntegral<uint8_t>();
            p.spec = arbitraryText(in);
            return p;
        }
        case 2: {
            CVPacket::ack p;
            p.seq = in.ConsumeIntegral<uint32_t>();
            p.echoClientTimeMs = in.ConsumeIntegral<uint64_t>();
            p.trusted = in.ConsumeBool();
            p.transport = in.PickValueInArray(EnumInfo<CVTransportKind>::all);
            p.frontAppName = arbitraryText(in);
            p.frontBundleID = arbitraryText(in);
            p.frontWindowTitle = arbitraryText(in);
            return p;
        }
        case 3: {
            CVPacket::audioPCM p;
            p.streamID = in.ConsumeIntegral<uint16_t>();
            p.seq = in.ConsumeIntegral<uint32_t>();
            p.sampleRate = in.ConsumeIntegral<uint32_t>();
            p.pcm16 = arbitraryAudio(in);
            return p;
        }
        default: {
            CVPacket::speakerAudio p;
            p.seq = in.ConsumeIntegral<uint32_t>();
            p.sampleRate = in.ConsumeIntegral<uint32_t>();
            p.channels = in.ConsumeIntegral<uint8_t>();
            p.codec = in.ConsumeIntegral<uint8_t>();
            p.flags.rawValue = in.ConsumeIntegral<uint8_t>();
            p.payload = arbitraryAudio(in);
            return p;
        }
    }
}

// The texts and byte fields of a packet with their limits.
struct Limited {
    size_t size;
    size_t limit;
    bool utf8;
};

std::vector<Limited> limitedFields(const CVPacket& packet) {
    const auto text = [](const std::string& s) {
        return Limited{s.size(), CVPacket::maxStringBytes, isValidUTF8(s)};
    };
    const auto audio = [](const std::vector<uint8_t>& b) {
        return Limited{b.size(), CVPacket::maxAudioBytes, true};
    };
    if (const auto* p = packet.get<CVPacket::typeDelta>()) return {text(p->text)};
    if (const auto* p = packet.get<CVPacket::keyCombo>()) return {text(p->spec)};
    if (const auto* p = packet.get<CVPacket::ack>())
        return {text(p->frontAppName), text(p->frontBundleID), text(p->frontWindowTitle)};
    if (const auto* p = packet.get<CVPacket::audioPCM>()) return {audio(p->pcm16)};
    if (const auto* p = packet.get<CVPacket::speakerAudio>()) return {audio(p->payload)};
    return {};
}

void checkDecodedBytes(std::span<const uint8_t> bytes) {
    try {
        const CVPacket packet = CVPacket::decodePayload(bytes);
        std::vector<uint8_t> encoded;
        try {
            encoded = packet.encodePayload();
        } catch (const CVPacketError& error) {
            // Decoding takes audio of any length; only encoding holds it to the limit.
            FUZZ_CHECK(error.kind() == CVPacketError::Case::stringTooLong);
            bool overLimit = false;
            for (const Limited& f : limitedFields(packet)) overLimit = overLimit || f.size > f.limit;
            FUZZ_CHECK(overLimit);
            return;
        }
        const CVPacket again = CVPacket::decodePayload(encoded);
        FUZZ_CHECK(again.type() == packet.type());
        // Compared as bytes: floats may be NaN, which equals nothing.
        FUZZ_CHECK(again.encodePayload() == encoded);
        FUZZ_CHECK(encoded.size() <= bytes.size());
    } catch (const CVPacketError&) {
    }
}

void checkBuiltPacket(FuzzedDataProvider& in) {
    const CVPacket packet = packetWithTexts(in);
    const auto fields = limitedFields(packet);
    bool overLimit = false;
    bool allUTF8 = true;
    for (const Limited& f : fields) {
        overLimit = overLimit || f.size > f.limit;
        allUTF8 = allUTF8 && f.utf8;
    }
    std::vector<uint8_t> encoded;
    try {
        encoded = packet.encodePayload();
    } catch (const CVPacketError& error) {
        FUZZ_CHECK(error.kind() == CVPacketError::Case::stringTooLong);
        FUZZ_CHECK(overLimit || !allUTF8);
        return;
    }
    FUZZ_CHECK(!overLimit || !allUTF8);
    // Whatever encodes must decode: the other side refuses the whole packet otherwise.
    const CVPacket back = CVPacket::decodePayload(encoded);
    FUZZ_CHECK(back.type() == packet.type());
    if (allUTF8) FUZZ_CHECK(back == packet);
    for (const Limited& f : limitedFields(back)) FUZZ_CHECK(f.utf8);
}

}  // namespace
}  // namespace tavlin

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    tavlin::checkDecodedBytes({data, size});
    FuzzedDataProvider in(data, size);
    tavlin::checkBuiltPacket(in);
    return 0;
}
