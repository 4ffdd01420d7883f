#include "kit/frame.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "kit/crypto.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kClient = 0x43564332;  // "CVC2"
constexpr uint32_t kServer = 0x43565332;  // "CVS2"

Bytes counting(uint8_t from, std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>(from + i);
    return out;
}

const CVSessionKey& phoneKey() {
    static const CVSessionKey key = CVCrypto::deriveSessionKey(counting(0, 32));
    return key;
}

const CVPacket kMove = CVPacket::move{1.0f, -2.5f, 16};

template <class Fn>
CVPacketError packetError(Fn&& fn) {
    try {
        fn();
    } catch (const CVPacketError& e) {
        return e;
    }
    ADD_FAILURE() << "no CVPacketError";
    return CVPacketError::invalidUTF8();
}

TEST(FrameHeader, ParseErrorsInOrder) {
    Bytes zeros34(34, 0);
    Bytes good34 = kMove.encrypted(uint64_t{1}, 2, phoneKey(), kClient);
    good34.resize(34);
    for (const Bytes& frame : {zeros34, good34}) {
        const auto e = packetError([&] { CVFrameHeader::parse(frame); });
        EXPECT_EQ(e, CVPacketError::frameTooShort(35, 34));
    }

    Bytes wrongMagic(35, 0);
    wrongMagic[0] = 0x58;
    wrongMagic[1] = 0x59;
    wrongMagic[2] = 7;  // the magic is tested first
    EXPECT_EQ(packetError([&] { CVFrameHeader::parse(wrongMagic); }),
              CVPacketError::invalidMagic(0x58, 0x59));

    Bytes version1(35, 0);
    version1[0] = 'C';
    version1[1] = 'V';
    version1[2] = 1;
    EXPECT_EQ(packetError([&] { CVFrameHeader::parse(version1); }), CVPacketError::unsupportedVersion(1));
    // Opening reports the header's errors as they are.
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(version1, phoneKey(), kClient); }),
              CVPacketError::unsupportedVersion(1));
}

TEST(FrameHeader, LayoutAndSlices) {
    const CVFrameHeader header(2, 0x0102030405060708ULL, 0x1112131415161718ULL);
    const auto bytes = header.encoded();
    const std::array<uint8_t, 19> expected = {'C',  'V',  2,    0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                              0x08, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18};
    EXPECT_EQ(bytes, expected);

    // A frame inside a larger buffer parses on its own range.
    Bytes buffer = {0xEE, 0xEE, 0xEE};
    buffer.insert(buffer.end(), bytes.begin(), bytes.end());
    buffer.resize(buffer.size() + 16, 0);
    const std::span<const uint8_t> slice = std::span<const uint8_t>(buffer).subspan(3);
    EXPECT_EQ(CVFrameHeader::parse(slice), header);
    EXPECT_EQ(CVFrameHeader(slice), header);

    std::unordered_set<CVFrameHeader> set = {header, header, CVFrameHeader(2, 1, 1)};
    EXPECT_EQ(set.size(), 2u);
    EXPECT_EQ(CVFrameHeader::headerLength, 19u);
    EXPECT_EQ(CVFrameHeader::minimumFrameLength, 35u);
}

TEST(FrameSealing, MoveFrameLayoutAndRoundTrip) {
    const Bytes frame = kMove.encrypted("phone-1", 77, phoneKey(), CVPacketDirection::clientToServer);
    ASSERT_EQ(frame.size(), 46u);  // 19 + 11 + 16
    const CVFrameHeader expected(2, CVCrypto::deviceIDHash("phone-1"), 77);
    const auto expectedBytes = expected.encoded();
    EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 19), Bytes(expectedBytes.begin(), expectedBytes.end()));
    // The sealed part is the general seal of the payload with the header as additional data.
    const Bytes sealed(frame.begin() + 19, frame.end());
    EXPECT_EQ(sealed, CVCrypto::seal(kMove.encodePayload(), phoneKey(), kClient, 77,
                                     std::span<const uint8_t>(frame).first(19)));

    const auto [header, packet] = CVPacket::decrypt(frame, phoneKey(), kClient);
    EXPECT_EQ(header, expected);
    EXPECT_EQ(packet, kMove);
    EXPECT_EQ(CVPacket::decrypt(frame, phoneKey(), CVPacketDirection::clientToServer).second, kMove);
}

TEST(FrameSealing, LargePayloadsRoundTrip) {
    const std::vector<CVPacket> packets = {
        CVPacket::typeDelta{2, std::string(300, 'x'), false},
        CVPacket::typeDelta{0, std::string(20000, 'y'), true},
        CVPacket::audioPCM{3, 9, 16000, Bytes(4096, 0x5A)},
    };
    for (const auto& p : packets) {
        const Bytes frame = p.encrypted(uint64_t{5}, 1, phoneKey(), kServer);
        EXPECT_EQ(frame.size(), 19 + p.encodePayload().size() + 16);
        EXPECT_EQ(CVPacket::decrypt(frame, phoneKey(), kServer).second, p);
    }
}

TEST(FrameSealing, EncodingErrorsPassThroughAndBadKeysFail) {
    const CVPacket tooLong = CVPacket::keyCombo{std::string(70000, 'k'), 1};
    EXPECT_EQ(packetError([&] { tooLong.encrypted(uint64_t{1}, 1, phoneKey(), kServer); }),
              CVPacketError::stringTooLong(65535, 70000));

    const CVSessionKey shortKey(counting(0, 31));
    try {
        kMove.encrypted(uint64_t{1}, 1, shortKey, kServer);
        ADD_FAILURE() << "sealed with a 31-byte key";
    } catch (const CVCryptoError& e) {
        EXPECT_EQ(e, CVCryptoError::authenticationFailed());
    }
    const Bytes frame = kMove.encrypted(uint64_t{1}, 1, phoneKey(), kServer);
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(frame, shortKey, kServer); }),
              CVPacketError::decryptionFailed());
}

TEST(FrameOpening, AnyChangedByteOrWrongKeyOrDirectionFails) {
    const Bytes frame = kMove.encrypted(uint64_t{0xA1A2A3A4A5A6A7A8}, 123456, phoneKey(), kClient);
    // Every byte after the version: deviceIDHash, seq, ciphertext and tag.
    for (std::size_t i = 3; i < frame.size(); ++i) {
        Bytes changed = frame;
        changed[i] ^= 0x01;
        EXPECT_NO_THROW(CVFrameHeader::parse(changed));
        EXPECT_EQ(packetError([&] { CVPacket::decrypt(changed, phoneKey(), kClient); }),
                  CVPacketError::decryptionFailed())
            << "byte " << i;
    }
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(frame, phoneKey(), kServer); }),
              CVPacketError::decryptionFailed());
    const CVSessionKey otherKey = CVCrypto::deriveSessionKey(counting(1, 32));
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(frame, otherKey, kClient); }),
              CVPacketError::decryptionFailed());

    const Bytes fromServer = kMove.encrypted("phone-1", 5, phoneKey(), CVPacketDirection::serverToClient);
    EXPECT_EQ(
        packetError([&] { CVPacket::decrypt(fromServer, phoneKey(), CVPacketDirection::clientToServer); }),
        CVPacketError::decryptionFailed());
}

TEST(FrameOpening, ShortestFrameAuthenticatesThenFailsToDecode) {
    const CVFrameHeader header(2, 42, 7);
    const auto aad = header.encoded();
    Bytes frame(aad.begin(), aad.end());
    const Bytes sealed = CVCrypto::seal(Bytes{}, phoneKey(), kClient, 7, aad);
    frame.insert(frame.end(), sealed.begin(), sealed.end());
    ASSERT_EQ(frame.size(), 35u);
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(frame, phoneKey(), kClient); }),
              CVPacketError::truncatedPayload(1, 0));
}

TEST(FrameReplay, SecondOpeningIsRejectedBeforeDecrypting) {
    ReplayWindow window;
    const Bytes frame = kMove.encrypted("phone-1", 1000, phoneKey(), CVPacketDirection::clientToServer);
    EXPECT_EQ(CVPacket::decrypt(frame, phoneKey(), CVPacketDirection::clientToServer, window).second, kMove);
    EXPECT_EQ(window.highestSeq, 1000u);

    const auto again = packetError([&] { CVPacket::decrypt(frame, phoneKey(), kClient, window); });
    EXPECT_EQ(again, CVPacketError::replayRejected(1000));
    EXPECT_STREQ(again.what(), "Packet sequence 1000 rejected by anti-replay window.");

    // A seen number is refused even when the frame would not open: no decryption was tried.
    Bytes forged = frame;
    forged.back() ^= 1;
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(forged, phoneKey(), kClient, window); }),
              CVPacketError::replayRejected(1000));
}

TEST(FrameReplay, FailedOpeningsLeaveTheWindowUnchanged) {
    ReplayWindow window;
    ASSERT_TRUE(window.accept(500));
    const ReplayWindow before = window;

    // A fresh number with a wrong tag.
    Bytes forged = kMove.encrypted(uint64_t{9}, 501, phoneKey(), kClient);
    forged[30] ^= 0x40;
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(forged, phoneKey(), kClient, window); }),
              CVPacketError::decryptionFailed());
    EXPECT_EQ(window, before);

    // A fresh number that authenticates but does not decode.
    const CVFrameHeader header(2, 9, 502);
    const auto aad = header.encoded();
    Bytes undecodable(aad.begin(), aad.end());
    const Bytes sealed = CVCrypto::seal(Bytes{0xEE}, phoneKey(), kClient, 502, aad);
    undecodable.insert(undecodable.end(), sealed.begin(), sealed.end());
    EXPECT_EQ(packetError([&] { CVPacket::decrypt(undecodable, phoneKey(), kClient, window); }),
              CVPacketError::unknownPacketType(0xEE));
    EXPECT_EQ(window, before);

    // The genuine frame with that number still goes through afterwards.
    const Bytes genuine = kMove.encrypted(uint64_t{9}, 501, phoneKey(), kClient);
    EXPECT_NO_THROW(CVPacket::decrypt(genuine, phoneKey(), kClient, window));
    EXPECT_EQ(window.highestSeq, 501u);
}

}  // namespace
}  // namespace tavlin
