// The host platform vocabulary and the phone's saved-host record.
#include <gtest/gtest.h>

#include "base/clock.h"
#include "kit/host_platform.h"
#include "kit/models_saved_host.h"
#include "kit/track_config.h"

namespace tavlin {
namespace {

TEST(HostPlatform, ParseLenient) {
    struct Case {
        std::optional<std::string_view> text;
        std::optional<HostPlatform> platform;
    };
    const Case cases[] = {
        {" WIN64\n", HostPlatform::windows},
        {"win", HostPlatform::windows},
        {"Win32", HostPlatform::windows},
        {"PC", HostPlatform::windows},
        {"Windows", HostPlatform::windows},
        {"Darwin", HostPlatform::macOS},
        {"osx", HostPlatform::macOS},
        {"\tmacos ", HostPlatform::macOS},
        {"mac", HostPlatform::macOS},
        {"", std::nullopt},
        {"  ", std::nullopt},
        {"linux", std::nullopt},
        {"win 64", std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parseLenientHostPlatform(c.text), c.platform) << c.text.value_or("<none>");
    // Building from a raw value is exact.
    EXPECT_EQ(fromRaw<HostPlatform>("macos"), HostPlatform::macOS);
    EXPECT_EQ(fromRaw<HostPlatform>("mac"), std::nullopt);
    EXPECT_EQ(fromRaw<HostPlatform>("Windows"), std::nullopt);
}

TEST(HostPlatform, Texts) {
    const auto& mac = info(HostPlatform::macOS);
    const auto& windows = info(HostPlatform::windows);
    EXPECT_EQ(mac.uriID, "mac");
    EXPECT_EQ(windows.uriID, "win");
    EXPECT_EQ(windows.shortName, "Win");
    EXPECT_EQ(windows.displayName, "Windows");
    EXPECT_EQ(windows.localizedName(false), "Windows PC");
    EXPECT_EQ(windows.localizedName(true), "Windows 电脑");
    EXPECT_EQ(mac.localizedName(true), "Mac");
    EXPECT_EQ(windows.systemName(true), "Windows");
    EXPECT_EQ(mac.modifierSymbol, "⌘");
    EXPECT_EQ(mac.iconName, "laptopcomputer");
    EXPECT_EQ(mac.missionControlLabel(true), "调度中心");
    EXPECT_EQ(windows.missionControlLabel(true), "任务视图 (Win+Tab)");
    EXPECT_EQ(windows.missionControlLabel(false), "Task View (Win+Tab)");
    EXPECT_EQ(mac.switchSpaceLabel(true), "切换桌面");
    EXPECT_EQ(windows.switchSpaceLabel(false), "Switch Desktop");
}

TEST(HostPlatform, TranslateKeyComboForWindows) {
    struct Case {
        const char* combo;
        const char* windows;
    };
    const Case cases[] = {
        {"CMD+Q", "alt+f4"},
        {"cmd+shift+t", "ctrl+shift+t"},
        {"Opt+Cmd+I", "alt+ctrl+I"},
        {"cmd++", "ctrl++"},
        {"+++", "+"},
        {"++", "+"},
        {"cmd+m", "cmd+m"},
        {"cmd+ctrl+d", ""},
        {"   ", ""},
        {" cmd+space ", "win+s"},
        {"shift+cmd+`", "alt+shift+esc"},
        {"Command+Option+ForwardDelete", "ctrl+alt+delete"},
        {"cmd++shift", "ctrl+shift"},
        {"meta+x", "ctrl+x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(translateKeyCombo(HostPlatform::windows, c.combo), c.windows) << c.combo;
    EXPECT_EQ(translateKeyCombo(HostPlatform::macOS, "  cmd+q \n"), "  cmd+q \n");
    EXPECT_EQ(translateKeyToken("DEL"), "delete");
    EXPECT_EQ(translateKeyToken("Shift"), "Shift");
}

TEST(HostCapability, DefaultLists) {
    const auto& mac = HostCapability::macOSDefaults();
    ASSERT_EQ(mac.size(), 21u);
    EXPECT_EQ(mac.front(), "trackpad");
    EXPECT_EQ(mac[7], "mac_files");
    EXPECT_EQ(mac.back(), "auto_update");
    const auto& windows = HostCapability::windowsDefaults();
    EXPECT_EQ(windows.size(), 17u);
    for (std::string_view gone :
         {HostCapability::mic, HostCapability::camera, HostCapability::prelogin, HostCapability::sensory}) {
        EXPECT_EQ(std::find(windows.begin(), windows.end(), gone), windows.end()) << gone;
    }
    EXPECT_TRUE(std::is_sorted(windows.begin(), windows.end(), [&](const auto& a, const auto& b) {
        return std::find(mac.begin(), mac.end(), a) < std::find(mac.begin(), mac.end(), b);
    }));
}

TEST(SavedHost, ReadsAnOlderRecord) {
    const double before = ReferenceDate::now().secondsSinceReferenceDate;
    const auto host = decodeJSON<SavedHost>(R"({"id":"h1","host":"10.0.0.2","macName":"Studio"})");
    const double after = ReferenceDate::now().secondsSinceReferenceDate;
    EXPECT_EQ(host.name, "Studio");
    EXPECT_EQ(host.tcpPort, 19801);
    EXPECT_EQ(host.udpPort, 19802);
    EXPECT_EQ(host.platform, HostPlatform::macOS);
    EXPECT_EQ(host.capabilities, HostCapability::macOSDefaults());
    EXPECT_FALSE(host.customAlias || host.certFingerprint);
    EXPECT_GE(host.lastConnected.secondsSinceReferenceDate, before);
    EXPECT_LE(host.lastConnected.secondsSinceReferenceDate, after);

    const std::string written = encodeJSON(host);
    EXPECT_NE(written.find(R"("name":"Studio")"), std::string::npos) << written;
    EXPECT_EQ(written.find("macName"), std::string::npos) << written;
    EXPECT_EQ(decodeJSON<SavedHost>(written), host);

    EXPECT_EQ(decodeJSON<SavedHost>(R"({"id":"h","host":"x"})").name, "Computer");
    EXPECT_EQ(decodeJSON<SavedHost>(R"({"id":"h","host":"x","name":"A","macName":"B"})").name, "A");
    const auto windows = decodeJSON<SavedHost>(R"({"id":"h","host":"x","platform":"pc"})");
    EXPECT_EQ(windows.capabilities, HostCapability::windowsDefaults());
    EXPECT_EQ(decodeJSON<SavedHost>(R"({"id":"h","host":"x","platform":"amiga"})").platform,
              HostPlatform::macOS);

    TLTrackConfig::setCurrent(TLTrackConfig::dev());
    const auto dev = decodeJSON<SavedHost>(R"({"id":"h","host":"x"})");
    TLTrackConfig::clearOverride();
    EXPECT_EQ(dev.tcpPort, 19811);
    EXPECT_EQ(dev.udpPort, 19812);
}

TEST(SavedHost, DateIsSecondsSince2001) {
    const auto host = decodeJSON<SavedHost>(R"({"id":"h","host":"x","lastConnected":0})");
    EXPECT_EQ(host.lastConnected.unixSeconds(), 978'307'200.0);
    SavedHost copy = host;
    copy.lastConnected = ReferenceDate::fromUnixSeconds(1'000'000'000.5);
    EXPECT_NE(encodeJSON(copy).find(R"("lastConnected":21692800.5)"), std::string::npos) << encodeJSON(copy);
}

TEST(SavedHost, NamesAndURLs) {
    SavedHost host{"h",
                   "Studio",
                   "  \n",
                   "192.168.1.5",
                   19801,
                   19802,
                   HostPlatform::macOS,
                   HostCapability::macOSDefaults(),
                   std::nullopt,
                   {}};
    EXPECT_EQ(host.displayName(), "Studio");
    host.customAlias = "  Desk Mac ";
    EXPECT_EQ(host.displayName(), "Desk Mac");
    host.setDisplayName("Renamed");
    EXPECT_EQ(host.name, "Renamed");
    EXPECT_EQ(host.customAlias, "  Desk Mac ");
    EXPECT_TRUE(host.supports("mac_files"));
    EXPECT_FALSE(host.supports("Mac_Files"));
    EXPECT_EQ(host.baseURL(), "http://192.168.1.5:19801");

    EXPECT_EQ(SavedHost::urlHost("fe80::1%en0"), "[fe80::1%25en0]");
    EXPECT_EQ(SavedHost::urlHost(" [fe80::1%25en0] "), "[fe80::1%25en0]");
    EXPECT_EQ(SavedHost::urlHost("10.0.0.1"), "10.0.0.1");
    EXPECT_EQ(SavedHost::urlHost(" host.local\n"), "host.local");
}

}  // namespace
}  // namespace tavlin
