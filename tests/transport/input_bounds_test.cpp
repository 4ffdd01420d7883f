// Every number field of every packet kind a phone sends, at the edges of what its wire type holds.
#include "TavlinMac/transport/server/input_bounds.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/packet_number_fields.h"

namespace tavlin {
namespace {

constexpr float fmax = std::numeric_limits<float>::max();
constexpr float finf = std::numeric_limits<float>::infinity();
constexpr float fnan = std::numeric_limits<float>::quiet_NaN();

TEST(PacketBounds, EveryFloatFieldIsHeldToItsRangeOrRefusedWhenNotFinite) {
    for (const PacketFloatField& field : packetFloatFields()) {
        for (const float value : edgeFloats()) {
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            CVPacket packet = field.make(value);
            const PacketVerdict verdict = boundPacket(packet);
            const float held = field.read(packet);
            if (!std::isfinite(value)) {
                if (field.refusesNonFinite) {
                    EXPECT_EQ(verdict, PacketVerdict::nonFinite);
                } else {
                    // Left for the feature, which has its own answer (a dropped move, a plain move).
                    EXPECT_EQ(verdict, PacketVerdict::bounded);
                    EXPECT_TRUE(std::isnan(value) ? std::isnan(held) : held == value);
                }
                continue;
            }
            EXPECT_EQ(verdict, PacketVerdict::bounded);
            EXPECT_GE(held, static_cast<float>(field.range.lo));
            EXPECT_LE(held, static_cast<float>(field.range.hi));
            // Within the range a value is left exactly as sent.
            if (value >= field.range.lo && value <= field.range.hi) {
                EXPECT_EQ(held, value);
            }
        }
    }
}

TEST(PacketBounds, MixerScalarKeepsItsSideOfTheRailAndNotANumberStaysNoScalar) {
    const std::vector<std::pair<float, float>> cases = {
        {0.25f, 0.25f}, {1.5f, 1.5f}, {-0.5f, -0.5f}, {fmax, 2.0f},
        {-fmax, -1.0f}, {finf, 2.0f}, {-finf, -1.0f},
    };
    for (const auto& [sent, held] : cases) {
        CVPacket p = CVPacket::mixerControl{CVMixerRail::brightness, 0, sent};
        EXPECT_EQ(boundPacket(p), PacketVerdict::bounded);
        EXPECT_EQ(p.get<CVPacket::mixerControl>()->scalar, held) << sent;
    }
    CVPacket p = CVPacket::mixerControl{CVMixerRail::volume, 0, fnan};
    EXPECT_EQ(boundPacket(p), PacketVerdict::bounded);
    EXPECT_TRUE(std::isnan(p.get<CVPacket::mixerControl>()->scalar));
}

TEST(PacketBounds, EveryIntegerFieldIsHeldToItsRangeOrKeptWhenItIsAName) {
    for (const PacketIntegerField& field : packetIntegerFields()) {
        for (const int64_t value : edgeIntegers(field)) {
            SCOPED_TRACE(field.name + " = " + std::to_string(value));
            CVPacket packet = field.make(value);
            EXPECT_EQ(boundPacket(packet), PacketVerdict::bounded);
            const int64_t held = field.read(packet);
            if (!field.range) {
                EXPECT_EQ(held, value);
                continue;
            }
            EXPECT_GE(held, static_cast<int64_t>(field.range->lo));
            EXPECT_LE(held, static_cast<int64_t>(field.range->hi));
            if (value >= field.range->lo && value <= field.range->hi) {
                EXPECT_EQ(held, value);
            }
        }
    }
}

TEST(PacketBounds, AudioOutsideTheAcceptedSampleRatesIsRefused) {
    for (const uint32_t rate : {0u, 7999u, 96001u, 4294967295u}) {
        CVPacket p = CVPacket::audioPCM{1, 1, rate, {0, 0}};
        EXPECT_EQ(boundPacket(p), PacketVerdict::outOfRange) << rate;
    }
    for (const uint32_t rate : {8000u, 48000u, 96000u}) {
        CVPacket p = CVPacket::audioPCM{1, 1, rate, {0, 0}};
        EXPECT_EQ(boundPacket(p), PacketVerdict::bounded) << rate;
    }
}

}  // namespace
}  // namespace tavlin
