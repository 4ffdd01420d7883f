#include "kit/track_config.h"

#include <gtest/gtest.h>

#include "kit/constants.h"

namespace tavlin {
namespace {

class TrackConfigTest : public ::testing::Test {
protected:
    void TearDown() override {
        TLTrackConfig::clearOverride();
        TLTrackConfig::setBundleIdentifierProvider(nullptr);
    }
    static void identity(std::optional<std::string> id) {
        TLTrackConfig::setBundleIdentifierProvider([id] { return id; });
    }
};

TEST_F(TrackConfigTest, InfersTrackFromIdentity) {
    struct Case {
        std::optional<std::string> id;
        TLTrackConfig::Track expected;
    };
    const Case cases[] = {
        {std::nullopt, TLTrackConfig::Track::release},
        {"com.oxenfold.tavlin.mac", TLTrackConfig::Track::release},
        {"COM.OXENFOLD.TAVLIN.MAC.DEV", TLTrackConfig::Track::dev},
        {"org.example.anything.dev", TLTrackConfig::Track::dev},
        {"com.oxenfold.tavlin.devices-helper", TLTrackConfig::Track::dev},
        {"org.example.developer", TLTrackConfig::Track::release},
    };
    for (const auto& c : cases) {
        identity(c.id);
        EXPECT_EQ(TLTrackConfig::current().track, c.expected) << c.id.value_or("<none>");
    }
}

TEST_F(TrackConfigTest, OverrideWinsUntilCleared) {
    identity("com.oxenfold.tavlin.mac.dev");
    EXPECT_EQ(TLTrackConfig::current(), TLTrackConfig::dev());
    TLTrackConfig::setCurrent(TLTrackConfig::release());
    EXPECT_EQ(TLTrackConfig::current(), TLTrackConfig::release());
    EXPECT_EQ(CVConstants::tcpPort(), 19801);
    TLTrackConfig::clearOverride();
    EXPECT_EQ(TLTrackConfig::current(), TLTrackConfig::current());
    EXPECT_TRUE(TLTrackConfig::current().isDev());
}

TEST_F(TrackConfigTest, TrackValues) {
    const auto& r = TLTrackConfig::release();
    const auto& d = TLTrackConfig::dev();
    EXPECT_EQ(r.displayNameZh, "塔林触控板");
    EXPECT_EQ(d.tcpPort, r.tcpPort + 10);
    EXPECT_EQ(d.udpPort, r.udpPort + 10);
    EXPECT_EQ(d.bonjourUDPService, "_tavlin-dev-udp._udp");
    EXPECT_EQ(d.keychainService, "com.oxenfold.tavlin.dev.device");
    EXPECT_EQ(trackFromRaw("dev"), TLTrackConfig::Track::dev);
    EXPECT_EQ(trackFromRaw("Dev"), std::nullopt);
    EXPECT_EQ(rawValue(TLTrackConfig::Track::release), "release");
}

TEST_F(TrackConfigTest, ConstantsFollowTheCurrentTrack) {
    TLTrackConfig::setCurrent(TLTrackConfig::dev());
    EXPECT_EQ(CVConstants::tcpPort(), 19811);
    EXPECT_EQ(CVConstants::udpPort(), 19812);
    EXPECT_EQ(CVConstants::releaseTCPPort, 19801);
    EXPECT_EQ(CVConstants::pairingURIScheme(), "tavlin-dev");
    EXPECT_EQ(CVConstants::bonjourTCPService(), "_tavlin-dev._tcp");
}

}  // namespace
}  // namespace tavlin
