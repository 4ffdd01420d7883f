#include "kit/wire_enums.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace tavlin {
namespace {

TEST(WireEnums, TransportKind) {
    EXPECT_EQ(transportKindFromCode(0), std::nullopt);
    EXPECT_EQ(transportKindFromCode(5), std::nullopt);
    EXPECT_EQ(transportKindFromCode(3), CVTransportKind::lan);
    for (auto k : allCases<CVTransportKind>()) EXPECT_EQ(transportKindFromCode(code(k)), k);
    std::vector<CVTransportKind> kinds(allCases<CVTransportKind>().begin(), allCases<CVTransportKind>().end());
    std::sort(kinds.begin(), kinds.end(), [](auto a, auto b) { return sortRank(a) < sortRank(b); });
    EXPECT_EQ(kinds, (std::vector{CVTransportKind::usb, CVTransportKind::lan, CVTransportKind::awdl,
                                  CVTransportKind::relay}));
    EXPECT_EQ(fromRaw<CVTransportKind>("awdl"), CVTransportKind::awdl);
    EXPECT_EQ(fromRaw<CVTransportKind>("AWDL"), std::nullopt);
    EXPECT_EQ(label(CVTransportKind::awdl), "Peer-to-Peer");
    EXPECT_EQ(labelZh(CVTransportKind::lan), "局域网 Wi-Fi");
}

TEST(WireEnums, SessionMode) {
    EXPECT_EQ(parseLenient(std::string_view(" preLogin\n")), CVSessionMode::preLogin);
    EXPECT_EQ(parseLenient(std::string_view("pre_login")), CVSessionMode::preLogin);
    EXPECT_EQ(parseLenient(std::string_view("L")), CVSessionMode::locked);
    EXPECT_EQ(parseLenient(std::string_view("lock")), CVSessionMode::desktop);
    EXPECT_EQ(parseLenient(std::string_view("")), CVSessionMode::desktop);
    EXPECT_EQ(parseLenient(std::nullopt), CVSessionMode::desktop);
    EXPECT_EQ(sessionModeFromCode(3), std::nullopt);
    EXPECT_EQ(sessionModeFromCode(2), CVSessionMode::preLogin);
    EXPECT_EQ(rawValue(CVSessionMode::preLogin), "preLogin");
    EXPECT_EQ(shortCode(CVSessionMode::locked), "l");
    EXPECT_FALSE(isRestricted(CVSessionMode::desktop));
    EXPECT_TRUE(isRestricted(CVSessionMode::locked));
    EXPECT_TRUE(isRestricted(CVSessionMode::preLogin));
}

TEST(WireEnums, PacketDirection) {
    EXPECT_EQ(rawValue(CVPacketDirection::clientToServer), 0x43564332u);
    EXPECT_EQ(fromRaw<CVPacketDirection>(0x43565332u), CVPacketDirection::serverToClient);
    EXPECT_EQ(fromRaw<CVPacketDirection>(0x43565333u), std::nullopt);
    EXPECT_EQ(fromRaw<CVPacketDirection>(0u), std::nullopt);
}

}  // namespace
}  // namespace tavlin
