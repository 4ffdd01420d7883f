#include "kit/packet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

CVPacketError decodeError(const Bytes& payload) {
    try {
        CVPacket::decodePayload(payload);
    } catch (const CVPacketError& e) {
        return e;
    }
    ADD_FAILURE() << "payload decoded without error";
    return CVPacketError::decryptionFailed();
}

struct WireCase {
    const char* name;
    CVPacket packet;
    Bytes bytes;
};

TEST(PacketCodec, ByteExactLayouts) {
    const std::vector<WireCase> cases = {
        {"move", CVPacket::move{1.0f, -2.5f, 16},
         {0x01, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00, 0x10}},
        {"ack without title",
         CVPacket::ack{7, 0x0102030405060708ULL, "Mail", "a.b", true, CVTransportKind::lan, ""},
         concat({{0x09, 0x00, 0x00, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x01, 0x03},
                 {0x00, 0x04}, text("Mail"), {0x00, 0x03}, text("a.b")})},
        {"ack with title",
         CVPacket::ack{7, 0x0102030405060708ULL, "Mail", "a.b", false, CVTransportKind::usb, "Hi"},
         concat({{0x09, 0x00, 0x00, 0x00, 0x07, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x00, 0x01},
                 {0x00, 0x04}, text("Mail"), {0x00, 0x03}, text("a.b"), {0x00, 0x02}, text("Hi")})},
        {"speakerAudio",
         CVPacket::speakerAudio{0x01020304, 48000, 2, 0,
                                CVSpeakerAudioFlags::hostMuted() | CVSpeakerAudioFlags::silence(), {0xAA, 0xBB}},
         {0x1B, 0x04, 0x03, 0x02, 0x01, 0x80, 0xBB, 0x00, 0x00, 0x02, 0x00, 0x03, 0x00, 0x02, 0x00, 0xAA, 0xBB}},
        {"speakerAudio empty", CVPacket::speakerAudio{1, 48000, 2, 0, CVSpeakerAudioFlags::silence(), {}},
         {0x1B, 0x01, 0x00, 0x00, 0x00, 0x80, 0xBB, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00, 0x00}},
        {"speakerControl", CVPacket::speakerControl{true, false, 5}, {0x1C, 0x01, 0x00, 0x05}},
        {"scroll", CVPacket::scroll{0.0f, 1.0f, CVScrollPhase::began, CVScrollPhase::mayBegin},
         {0x02, 0, 0, 0, 0, 0x3F, 0x80, 0, 0, 0x01, 0x05}},
        {"typeDelta", CVPacket::typeDelta{3, "é", true}, {0x06, 0x00, 0x03, 0x01, 0x00, 0x02, 0xC3, 0xA9}},
        {"keyCombo", CVPacket::keyCombo{"cmd+c", 2}, concat({{0x07, 0x02, 0x00, 0x05}, text("cmd+c")})},
        {"micState", CVPacket::micState{true, false, true, true}, {0x0D, 0x0D}},
        {"camState", CVPacket::camState{false, true, false, false, true}, {0x13, 0x12}},
        {"sessionState", CVPacket::sessionState{CVSessionMode::preLogin, true}, {0x10, 0x02, 0x01}},
        {"mixerControl", CVPacket::mixerControl{CVMixerRail::brightness, -3, 0.5f},
         {0x19, 0x01, 0xFD, 0x3F, 0x00, 0x00, 0x00}},
        {"audioPCM", CVPacket::audioPCM{0x0102, 9, 16000, {0x10, 0x20}},
         {0x0B, 0x01, 0x02, 0, 0, 0, 9, 0, 0, 0x3E, 0x80, 0x00, 0x02, 0x10, 0x20}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.packet.encodePayload(), c.bytes);
        EXPECT_EQ(CVPacket::decodePayload(c.bytes), c.packet);
    }
}

// One representative of every kind, with non-default values, for the round trip.
std::vector<CVPacket> everyKind() {
    return {
        CVPacket::move{3.25f, -1.5f, 8},
        CVPacket::scroll{-4.0f, 2.0f, CVScrollPhase::changed, CVScrollPhase::ended},
        CVPacket::magnify{0.125f, CVScrollPhase::cancelled},
        CVPacket::button{CVMouseButton::center, CVButtonAction::click, 2},
        CVPacket::winDrag{10.0f, -20.0f, 1.5f},
        CVPacket::typeDelta{2, "你好👋🏽", false},
        CVPacket::keyCombo{"shift+cmd+4", 3},
        CVPacket::heartbeat{0xFFFFFFFF, 0xFFFFFFFFFFFFFFFFULL},
        CVPacket::ack{1, 2, "Finder", "com.apple.finder", true, CVTransportKind::relay, "Home"},
        CVPacket::shotFrame{true, 0x12345678, 0.1f, 0.2f, 0.3f, 0.4f},
        CVPacket::audioPCM{7, 8, 44100, Bytes(4096, 0x5A)},
        CVPacket::micDemand{true},
        CVPacket::micState{false, true, false, true},
        CVPacket::mediaScrub{CVMediaScrubPhase::quickFlick, -0.75f, 2.0f},
        CVPacket::mediaState{true, true, 0.42f},
        CVPacket::sessionState{CVSessionMode::locked, false},
        CVPacket::siriState{true},
        CVPacket::camDemand{true},
        CVPacket::camState{true, true, true, true, true},
        CVPacket::cursorTerrain{CVCursorTerrainKind::resizeEdge, 0x0F},
        CVPacket::eyedropperColor{true, 1, 2, 3},
        CVPacket::audioAura{true, 200, 100},
        CVPacket::presenterState{true, 3, 40},
        CVPacket::presenterPointer{CVPresenterPointerMode::laser, 0.5f, 0.25f},
        CVPacket::mixerControl{CVMixerRail::volume, 127, 1.0f},
        CVPacket::shieldState{true, true},
        CVPacket::speakerAudio{9, 48000, 2, 1, CVSpeakerAudioFlags::permissionRequired(), Bytes(960, 0x01)},
        CVPacket::speakerControl{true, true, 0xFF},
    };
}

TEST(PacketCodec, EveryKindRoundTrips) {
    const auto packets = everyKind();
    ASSERT_EQ(packets.size(), allCases<CVPacketType>().size());
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        SCOPED_TRACE(static_cast<int>(p.type()));
        EXPECT_EQ(p.type(), allCases<CVPacketType>()[i]);
        const Bytes bytes = p.encodePayload();
        EXPECT_EQ(bytes.front(), i + 1);
        EXPECT_EQ(CVPacket::decodePayload(bytes), p);
    }
}

TEST(PacketCodec, DecodesFromAnySubrange) {
    Bytes framed = {0xEE, 0xEE, 0x01, 0x3F, 0x80, 0x00, 0x00, 0xC0, 0x20, 0x00, 0x00, 0x00, 0x10, 0xEE};
    const auto packet = CVPacket::decodePayload(std::span(framed).subspan(2, 11));
    EXPECT_EQ(packet, CVPacket(CVPacket::move{1.0f, -2.5f, 16}));
}

TEST(PacketCodec, EveryTruncationFailsCleanly) {
    // Cutting any encoding short must raise an error, never read past the end (ASan watches).
    for (const auto& p : everyKind()) {
        const Bytes full = p.encodePayload();
        for (std::size_t n = 0; n < full.size(); ++n) {
            Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
            if (p.type() == CVPacketType::ack && n > 0) {
                // An ack cut right after the bundle id is a valid short ack.
                try {
                    CVPacket::decodePayload(cut);
                } catch (const CVPacketError&) {
                }
                continue;
            }
            EXPECT_THROW(CVPacket::decodePayload(std::span(cut.data(), n)), CVPacketError)
                << "type " << static_cast<int>(p.type()) << " length " << n;
        }
    }
}

struct ErrorCase {
    const char* name;
    Bytes payload;
    CVPacketError expected;
    const char* text;
};

TEST(PacketCodec, DecodeErrors) {
    const Bytes ackHead = {0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00};
    const std::vector<ErrorCase> cases = {
        {"type 0", {0x00}, CVPacketError::unknownPacketType(0), "Unknown binary packet type: 0x00."},
        {"type 29", {0x1D}, CVPacketError::unknownPacketType(29), "Unknown binary packet type: 0x1D."},
        {"empty", {}, CVPacketError::truncatedPayload(1, 0),
         "Truncated packet payload: needed 1 bytes, only 0 remaining."},
        {"move of 10 bytes", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CVPacketError::truncatedPayload(2, 1),
         "Truncated packet payload: needed 2 bytes, only 1 remaining."},
        {"move of 12 bytes", {0x01, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, CVPacketError::trailingBytes(1),
         "Unexpected 1 trailing byte(s) after packet payload."},
        {"scroll phase 6, short", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 6}, CVPacketError::invalidEnumValue("phase", 6),
         "Invalid raw value 6 for enum field 'phase'."},
        {"scroll momentum 9", {0x02, 0, 0, 0, 0, 0, 0, 0, 0, 1, 9}, CVPacketError::invalidEnumValue("momentum", 9),
         "Invalid raw value 9 for enum field 'momentum'."},
        {"typeDelta bool 2", {0x06, 0, 0, 2, 0, 0}, CVPacketError::invalidEnumValue("bool", 2),
         "Invalid raw value 2 for enum field 'bool'."},
        {"ack one byte after bundle", concat({ackHead, {0x00}}), CVPacketError::truncatedPayload(2, 1),
         "Truncated packet payload: needed 2 bytes, only 1 remaining."},
        {"ack transport 0", {0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x00, 0, 0, 0, 0},
         CVPacketError::invalidEnumValue("transport", 0), "Invalid raw value 0 for enum field 'transport'."},
        {"ack transport 5", {0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x05, 0, 0, 0, 0},
         CVPacketError::invalidEnumValue("transport", 5), "Invalid raw value 5 for enum field 'transport'."},
        {"keyCombo invalid UTF-8", {0x07, 1, 0, 2, 0xC3, 0x28}, CVPacketError::invalidUTF8(),
         "Packet contained invalid UTF-8 string bytes."},
        {"keyCombo surrogate", {0x07, 1, 0, 3, 0xED, 0xA0, 0x80}, CVPacketError::invalidUTF8(),
         "Packet contained invalid UTF-8 string bytes."},
        {"string length past end", {0x07, 1, 0, 9, 'a'}, CVPacketError::truncatedPayload(9, 1),
         "Truncated packet payload: needed 9 bytes, only 1 remaining."},
        {"mediaScrub phase 5", {0x0E, 5, 0, 0, 0, 0, 0, 0, 0, 0},
         CVPacketError::invalidEnumValue("mediaScrubPhase", 5),
         "Invalid raw value 5 for enum field 'mediaScrubPhase'."},
        {"sessionState mode 3", {0x10, 3, 0}, CVPacketError::invalidEnumValue("sessionMode", 3),
         "Invalid raw value 3 for enum field 'sessionMode'."},
        {"cursorTerrain kind 4", {0x14, 4, 0}, CVPacketError::invalidEnumValue("cursorTerrainKind", 4),
         "Invalid raw value 4 for enum field 'cursorTerrainKind'."},
        {"presenterPointer mode 3", {0x18, 3, 0, 0, 0, 0, 0, 0, 0, 0},
         CVPacketError::invalidEnumValue("presenterPointerMode", 3),
         "Invalid raw value 3 for enum field 'presenterPointerMode'."},
        {"mixerControl rail 2", {0x19, 2, 0, 0, 0, 0, 0}, CVPacketError::invalidEnumValue("mixerRail", 2),
         "Invalid raw value 2 for enum field 'mixerRail'."},
        {"button 3", {0x04, 3, 0, 0}, CVPacketError::invalidEnumValue("button", 3),
         "Invalid raw value 3 for enum field 'button'."},
        {"button action 3", {0x04, 0, 3, 0}, CVPacketError::invalidEnumValue("action", 3),
         "Invalid raw value 3 for enum field 'action'."},
        {"speakerAudio payload past end", {0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0x05, 0x00, 0xAA},
         CVPacketError::truncatedPayload(5, 1), "Truncated packet payload: needed 5 bytes, only 1 remaining."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CVPacketError e = decodeError(c.payload);
        EXPECT_EQ(e, c.expected);
        EXPECT_STREQ(e.what(), c.text);
    }
}

TEST(PacketCodec, LenientBytes) {
    EXPECT_EQ(CVPacket::decodePayload(Bytes{0x1C, 7, 0, 0}), CVPacket(CVPacket::speakerControl{true, false, 0}));
    EXPECT_EQ(CVPacket::decodePayload(Bytes{0x10, 0, 0xFE}),
              CVPacket(CVPacket::sessionState{CVSessionMode::desktop, false}));
    EXPECT_EQ(CVPacket::decodePayload(Bytes{0x0D, 0xF0}), CVPacket(CVPacket::micState{}));
    // An ack that ends right after the bundle id has an empty title.
    const Bytes shortAck = {0x09, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 2, 0x01, 0x03, 0x00, 0x00, 0x00, 0x00};
    EXPECT_EQ(CVPacket::decodePayload(shortAck), CVPacket(CVPacket::ack{1, 2, "", "", true, CVTransportKind::lan, ""}));
}

TEST(PacketCodec, EncodeLimits) {
    auto encodeError = [](const CVPacket& p) {
        try {
            p.encodePayload();
        } catch (const CVPacketError& e) {
            return e;
        }
        ADD_FAILURE() << "encoded without error";
        return CVPacketError::decryptionFailed();
    };
    EXPECT_EQ(encodeError(CVPacket::audioPCM{1, 1, 16000, Bytes(4097, 0)}), CVPacketError::stringTooLong(4096, 4097));
    EXPECT_STREQ(encodeError(CVPacket::audioPCM{1, 1, 16000, Bytes(4097, 0)}).what(),
                 "UTF-8 string exceeds 4096-byte wire limit (actual: 4097).");
    EXPECT_EQ(encodeError(CVPacket::speakerAudio{1, 48000, 2, 0, {}, Bytes(4097, 0)}),
              CVPacketError::stringTooLong(4096, 4097));

    const std::string max(65535, 'x');
    const auto bytes = CVPacket(CVPacket::keyCombo{max, 1}).encodePayload();
    EXPECT_EQ(bytes.size(), 4u + 65535u);
    EXPECT_EQ(encodeError(CVPacket::keyCombo{max + "x", 1}), CVPacketError::stringTooLong(65535, 65536));

    // A failed append leaves the caller's buffer as it was.
    Bytes out = {0xAB};
    EXPECT_THROW(CVPacket(CVPacket::typeDelta{0, max + "x", false}).encodePayload(out), CVPacketError);
    EXPECT_EQ(out, Bytes{0xAB});

    // The decoder takes any audio length the prefix gives.
    Bytes big = {0x0B, 0, 1, 0, 0, 0, 1, 0, 0, 0x3E, 0x80, 0x13, 0x88};
    big.resize(big.size() + 5000, 0x11);
    const auto decoded = CVPacket::decodePayload(big);
    ASSERT_NE(decoded.get<CVPacket::audioPCM>(), nullptr);
    EXPECT_EQ(decoded.get<CVPacket::audioPCM>()->pcm16.size(), 5000u);
}

// Text that is not UTF-8 cannot reach the phone as is (it would refuse the whole packet): each
// maximal invalid run goes out as one U+FFFD, and the limit applies to what is written.
TEST(PacketCodec, TextThatIsNotUTF8IsSentWithReplacementCharacters) {
    const std::string fffd = "\xEF\xBF\xBD";
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"caf\xE9", "caf" + fffd},                      // Latin-1
        {"ab\xE2\x82", "ab" + fffd},                    // cut inside a character
        {"\xC0\xAF", fffd + fffd},                      // overlong
        {"\xED\xA0\x80x", fffd + fffd + fffd + "x"},   // a surrogate
        {"\xF0\x9F\x98\x80\xFF", "\xF0\x9F\x98\x80" + fffd},
        {"plain", "plain"},
    };
    for (const Case& c : cases) {
        CVPacket::ack ack{1, 2, c.in, c.in, true, CVTransportKind::lan, c.in};
        const auto decoded = CVPacket::decodePayload(CVPacket(ack).encodePayload());
        ASSERT_NE(decoded.get<CVPacket::ack>(), nullptr) << c.in;
        EXPECT_EQ(decoded.get<CVPacket::ack>()->frontAppName, c.out);
        EXPECT_EQ(decoded.get<CVPacket::ack>()->frontBundleID, c.out);
        EXPECT_EQ(decoded.get<CVPacket::ack>()->frontWindowTitle, c.out);
    }

    // 30,000 bad bytes are 90,000 bytes once replaced: past the limit.
    try {
        CVPacket(CVPacket::keyCombo{std::string(30000, '\xFF'), 1}).encodePayload();
        ADD_FAILURE() << "encoded without error";
    } catch (const CVPacketError& e) {
        EXPECT_EQ(e, CVPacketError::stringTooLong(65535, 90000));
    }
}

TEST(PacketErrors, FrameErrorTexts) {
    EXPECT_STREQ(CVPacketError::frameTooShort(19, 3).what(), "UDP frame too short: expected at least 19 bytes, got 3.");
    EXPECT_STREQ(CVPacketError::invalidMagic(0x0A, 0xFF).what(), "Invalid frame magic bytes: 0x0A 0xFF.");
    EXPECT_STREQ(CVPacketError::unsupportedVersion(3).what(), "Unsupported wire protocol version: 3.");
    EXPECT_STREQ(CVPacketError::replayRejected(18446744073709551615ULL).what(),
                 "Packet sequence 18446744073709551615 rejected by anti-replay window.");
    EXPECT_STREQ(CVPacketError::decryptionFailed().what(), "Packet authentication or decryption failed.");
    EXPECT_NE(CVPacketError::truncatedPayload(1, 0), CVPacketError::truncatedPayload(1, 1));
}

TEST(PacketEnums, RawValuesAndCoreGraphicsPhases) {
    EXPECT_EQ(fromRaw<CVMediaScrubPhase>(4), CVMediaScrubPhase::cancelled);
    EXPECT_EQ(fromRaw<CVMediaScrubPhase>(5), std::nullopt);
    EXPECT_EQ(fromRaw<CVPacketType>(28), CVPacketType::speakerControl);
    EXPECT_EQ(fromRaw<CVPacketType>(0), std::nullopt);
    EXPECT_EQ(fromRaw<CVPacketType>(29), std::nullopt);
    const uint32_t scroll[] = {0, 1, 2, 4, 8, 128};
    const uint32_t momentum[] = {0, 1, 2, 3, 3, 0};
    for (std::size_t i = 0; i < allCases<CVScrollPhase>().size(); ++i) {
        EXPECT_EQ(cgScrollPhase(allCases<CVScrollPhase>()[i]), scroll[i]);
        EXPECT_EQ(cgMomentumPhase(allCases<CVScrollPhase>()[i]), momentum[i]);
    }
    const auto flags = CVSpeakerAudioFlags::hostMuted() | CVSpeakerAudioFlags::permissionRequired();
    EXPECT_EQ(flags.rawValue, 5);
    EXPECT_TRUE(flags.contains(CVSpeakerAudioFlags::permissionRequired()));
    EXPECT_FALSE(flags.contains(CVSpeakerAudioFlags::silence()));
}

}  // namespace
}  // namespace tavlin
