// Behaviour of the individual models beyond the shared reading rules: identities, derived values,
// enumerations, equality and hashing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <unordered_set>

#include "base/clock.h"
#include "kit/image_extensions.h"
#include "kit/models_apps.h"
#include "kit/models_clipboard.h"
#include "kit/models_display.h"
#include "kit/models_media.h"
#include "kit/models_overlay.h"
#include "kit/models_pairing.h"
#include "kit/models_status.h"
#include "kit/models_system.h"
#include "kit/track_config.h"

namespace tavlin {
namespace {

const std::string composed = "Caf\xC3\xA9";     // é as one code point
const std::string decomposed = "Cafe\xCC\x81";  // e + combining acute accent

TEST(ModelEquality, TextsCompareUnderCanonicalEquivalence) {
    const AppInfo a{composed, "", "/A.app", "A.app"};
    const AppInfo b{decomposed, "", "/A.app", "A.app"};
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AppInfo>{}(a), std::hash<AppInfo>{}(b));
    EXPECT_NE(a, (AppInfo{"Cafe", "", "/A.app", "A.app"}));
    // Lists compare element by element, texts inside them too.
    EXPECT_EQ((MacMediaDeliverRequest{{composed}, true}), (MacMediaDeliverRequest{{decomposed}, true}));
    EXPECT_NE((MacMediaDeliverRequest{{composed}, true}),
              (MacMediaDeliverRequest{{composed, composed}, true}));
}

TEST(ModelEquality, NumbersOptionalsAndNesting) {
    EXPECT_NE((VolumeStatus{true, NAN, false, {}}), (VolumeStatus{true, NAN, false, {}}));
    const ScreenInfo plus{1, 0, "d", 1, 1, 0, 0, 0.0, true};
    ScreenInfo minus = plus;
    minus.scaleFactor = -0.0;
    EXPECT_EQ(plus, minus);
    EXPECT_EQ(std::hash<ScreenInfo>{}(plus), std::hash<ScreenInfo>{}(minus));
    EXPECT_NE((SimpleStatusResponse{true, {}, {}}), (SimpleStatusResponse{true, "", {}}));
    DisplaysResponse list{true, {plus}, {}};
    DisplaysResponse other = list;
    other.screens[0].name = "e";
    EXPECT_NE(list, other);
}

TEST(PairingModels, DeviceRowsAndEndpoints) {
    const auto row = decodeJSON<PairedDeviceInfo>(R"({"device_id":"d","transport":null})");
    EXPECT_EQ(row, (PairedDeviceInfo{"d", "", 0, 0, std::nullopt, false}));
    EXPECT_EQ(decodeJSON<DevicesListResponse>(R"({"ok":true,"devices":[]})").devices.size(), 0u);
    EXPECT_EQ(
        decodeJSON<PairRequest>(R"({"code":"c","device_id":"d","device_name":"n","platform":null})").platform,
        std::nullopt);

    const TransportEndpointInfo endpoint{CVTransportKind::lan, "192.168.1.20", "en0"};
    EXPECT_EQ(endpoint.id(), "lan:en0:192.168.1.20");
    const std::unordered_set<TransportEndpointInfo> set = {
        endpoint, endpoint, {CVTransportKind::usb, "192.168.1.20", "en0"}};
    EXPECT_EQ(set.size(), 2u);
}

TEST(PairingModels, PlatformReadsLeniently) {
    EXPECT_EQ(decodeJSON<PairResponse>(R"({"platform":"Win64"})").platform, HostPlatform::windows);
    EXPECT_EQ(decodeJSON<PairResponse>(R"({"platform":"beos"})").platform, HostPlatform::macOS);
    EXPECT_EQ(decodeJSON<PairResponse>(R"({})").platform, std::nullopt);
    const PairResponse windows{true, {}, {}, {}, {}, {}, HostPlatform::windows, {}, {}};
    EXPECT_EQ(encodeJSON(windows), R"({"ok":true,"platform":"windows"})");
}

TEST(StatusModels, EmptyPingTakesItsDefaults) {
    const double before = Clock::system()->now();
    const auto ping = decodeJSON<PingStatus>("{}");
    const double after = Clock::system()->now();
    EXPECT_TRUE(ping.ok);
    EXPECT_EQ(ping.macName, "Computer");
    EXPECT_EQ(ping.protocolVersion, "2.1");
    EXPECT_EQ(ping.tcpPort, 19801);
    EXPECT_EQ(ping.udpPort, 19802);
    EXPECT_TRUE(ping.trusted);
    EXPECT_TRUE(ping.screenRecordingGranted);
    EXPECT_GE(ping.serverTime, before);
    EXPECT_LE(ping.serverTime, after);
    EXPECT_FALSE(ping.transport || ping.endpoints || ping.sessionMode || ping.platform || ping.capabilities ||
                 ping.protocolRev || ping.mode || ping.secureInput);

    TLTrackConfig::setCurrent(TLTrackConfig::dev());
    const auto dev = decodeJSON<PingStatus>("{}");
    TLTrackConfig::clearOverride();
    EXPECT_EQ(dev.tcpPort, 19811);
    EXPECT_EQ(dev.udpPort, 19812);

    EXPECT_EQ(
        decodeJSON<EditableCheckResponse>("{}"),
        (EditableCheckResponse{true, false, false, "", 0, "", std::nullopt, std::nullopt, std::nullopt}));
}

TEST(StatusModels, EffectiveSessionMode) {
    struct Case {
        const char* body;
        CVSessionMode mode;
    };
    const Case cases[] = {
        {R"({})", CVSessionMode::desktop},
        {R"({"mode":"PreLogin"})", CVSessionMode::preLogin},
        {R"({"mode":"PRELOGIN"})", CVSessionMode::preLogin},
        {R"({"mode":"pre_login"})", CVSessionMode::preLogin},
        {R"({"mode":"Locked"})", CVSessionMode::locked},
        {R"({"mode":"desktop"})", CVSessionMode::desktop},
        {R"({"mode":"p"})", CVSessionMode::desktop},
        {R"({"mode":"l"})", CVSessionMode::desktop},
        {R"({"mode":"locked "})", CVSessionMode::desktop},
        {R"({"mode":"asleep"})", CVSessionMode::desktop},
        {R"({"mode":"locked","session_mode":"preLogin"})", CVSessionMode::preLogin},
        {R"({"mode":"prelogin","session_mode":"desktop"})", CVSessionMode::desktop},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decodeJSON<PingStatus>(c.body).effectiveSessionMode(), c.mode) << c.body;
    }
}

TEST(StatusModels, EffectivePlatformAndCapabilities) {
    EXPECT_EQ(decodeJSON<PingStatus>("{}").effectivePlatform(), HostPlatform::macOS);
    EXPECT_EQ(decodeJSON<PingStatus>(R"({"capabilities":[]})").effectiveCapabilities(),
              HostCapability::macOSDefaults());
    const auto windows = decodeJSON<PingStatus>(R"({"platform":"windows","capabilities":[]})");
    EXPECT_EQ(windows.effectivePlatform(), HostPlatform::windows);
    EXPECT_EQ(windows.effectiveCapabilities().size(), 17u);
    EXPECT_EQ(decodeJSON<PingStatus>(R"({"capabilities":["mic"]})").effectiveCapabilities(),
              std::vector<std::string>{"mic"});
}

TEST(DisplayModels, KeysAndIdentities) {
    const ShotItem shot{"s", 10, 20, 30, 1, "/api/v2/shot/img?id=s&raw=1"};
    EXPECT_EQ(
        encodeJSON(shot),
        R"({"id":"s","width":10,"height":20,"bytes":30,"screen":1,"url":"/api/v2/shot/img?id=s&raw=1"})");
    EXPECT_EQ(encodeJSON(CropRequest{"s", 0.5, 0, 1, 0.25, true}),
              R"({"id":"s","x":0.5,"y":0.0,"w":1.0,"h":0.25,"clip":true})");
    const ScreenInfo a{7, 0, "d", 1, 1, 0, 0, 2.0, true};
    ScreenInfo b = a;
    b.scaleFactor = 1.0;
    EXPECT_NE(a, b);
    EXPECT_EQ(a.id(), b.id());
}

TEST(AppModels, Identities) {
    const AppInfo noBundleA{"A", "", "/x/A.app", "A.app"};
    const AppInfo noBundleB{"A", "", "/y/A.app", "A.app"};
    EXPECT_NE(noBundleA.id(), noBundleB.id());
    const AppInfo bundleA{"A", "com.a", "/x/A.app", "A.app"};
    const AppInfo bundleB{"A", "com.a", "/y/A.app", "A.app"};
    EXPECT_EQ(bundleA.id(), bundleB.id());
    EXPECT_NE(bundleA, bundleB);
}

TEST(ClipboardModels, KindIsExact) {
    EXPECT_EQ(fromRaw<ClipboardKind>("text"), ClipboardKind::text);
    EXPECT_EQ(fromRaw<ClipboardKind>("Text"), std::nullopt);
    EXPECT_EQ(fromRaw<ClipboardKind>("TEXT"), std::nullopt);
    for (auto kind : allCases<ClipboardKind>()) EXPECT_EQ(fromRaw<ClipboardKind>(rawValue(kind)), kind);
}

TEST(SystemModels, ActionWords) {
    EXPECT_EQ(fromRaw<SystemActionKind>("desktop"), SystemActionKind::showDesktop);
    EXPECT_EQ(fromRaw<SystemActionKind>("showDesktop"), std::nullopt);
    EXPECT_EQ(fromRaw<SystemActionKind>("DESKTOP"), std::nullopt);
    EXPECT_EQ(fromRaw<SystemActionKind>("lock"), SystemActionKind::lockScreen);
    EXPECT_EQ(fromRaw<SystemActionKind>("key"), SystemActionKind::keyCombo);
    EXPECT_EQ(fromRaw<SystemActionKind>("open"), SystemActionKind::openApp);
    EXPECT_EQ(fromRaw<SystemActionKind>("mission"), SystemActionKind::missionControl);
    const auto& all = allCases<SystemActionKind>();
    ASSERT_EQ(all.size(), 38u);
    EXPECT_EQ(all.front(), SystemActionKind::missionControl);
    EXPECT_EQ(all.back(), SystemActionKind::camInstall);
    EXPECT_EQ(rawValue(all[13]), "win_close_all");
    // Declaration order and the wire table agree, and no two cases share a word.
    std::set<std::string_view> words;
    for (std::size_t i = 0; i < all.size(); ++i) {
        EXPECT_EQ(static_cast<std::size_t>(all[i]), i);
        words.insert(rawValue(all[i]));
    }
    EXPECT_EQ(words.size(), 38u);

    const auto request = decodeJSON<SystemActionRequest>(R"({"action":"vol_set","value":0.3})");
    EXPECT_EQ(request, (SystemActionRequest{SystemActionKind::volumeSet, std::nullopt, 0.3}));
    EXPECT_EQ(encodeJSON(request), R"({"action":"vol_set","value":0.3})");
}

TEST(MediaModels, FileCategoryFromExtension) {
    struct Case {
        const char* extension;
        MacFileCategory category;
    };
    const Case cases[] = {
        {".PDF", MacFileCategory::document},    {"pdf\n", MacFileCategory::document},
        {"JPEG", MacFileCategory::image},       {"ts", MacFileCategory::document},
        {"mts", MacFileCategory::video},        {"m2ts", MacFileCategory::video},
        {"key", MacFileCategory::document},     {"keynote", MacFileCategory::document},
        {"raw", MacFileCategory::image},        {"ai", MacFileCategory::image},
        {"eps", MacFileCategory::image},        {"gz", MacFileCategory::archive},
        {"tgz", MacFileCategory::archive},      {"tar.gz", MacFileCategory::other},
        {"m", MacFileCategory::document},       {"", MacFileCategory::other},
        {".", MacFileCategory::other},          {"exe", MacFileCategory::other},
        {"report.pdf", MacFileCategory::other}, {" .Mp3. ", MacFileCategory::audio},
        {"p df", MacFileCategory::other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(fileCategoryFromExtension(c.extension), c.category) << '"' << c.extension << '"';
    }
}

TEST(MediaModels, ExtensionSetsAreDisjoint) {
    const std::unordered_set<std::string_view>* sets[] = {&documentExtensions(), &imageExtensions(),
                                                          &videoExtensions(), &audioExtensions(),
                                                          &archiveExtensions()};
    const std::size_t sizes[] = {71, 25, 16, 16, 17};
    std::set<std::string_view> union_;
    std::size_t total = 0;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(sets[i]->size(), sizes[i]);
        total += sets[i]->size();
        union_.insert(sets[i]->begin(), sets[i]->end());
    }
    EXPECT_EQ(union_.size(), total);
}

TEST(MediaModels, OneImageTableServesCategoriesPicturesAndTypes) {
    struct Case {
        std::string_view extension;
        bool image, displayable;
        std::string_view mimeType;
    };
    const Case cases[] = {
        {"png", true, true, "image/png"},   {"jpeg", true, true, "image/jpeg"}, {"tif", true, true, "image/tiff"},
        {"avif", true, true, "image/avif"}, {"psd", true, false, ""},           {"svg", true, false, ""},
        {"JPG", false, false, ""},  // the table holds lower case; callers lower-case first
        {"", false, false, ""},             {"mp4", false, false, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isImageExtension(c.extension), c.image) << c.extension;
        EXPECT_EQ(isDisplayableImageExtension(c.extension), c.displayable) << c.extension;
        EXPECT_EQ(imageExtensionMimeType(c.extension), c.mimeType) << c.extension;
        EXPECT_EQ(fileCategoryFromExtension(c.extension) == MacFileCategory::image,
                  c.image || c.extension == "JPG")
            << c.extension;
    }
    EXPECT_EQ(imageExtensions().size(), imageExtensionTable().size());
}

TEST(MediaModels, FiltersAndRawValues) {
    using C = MacFileCategory;
    EXPECT_TRUE(matches(C::filesOnly, C::video));
    EXPECT_TRUE(matches(C::filesOnly, C::other));
    EXPECT_TRUE(matches(C::filesOnly, C::document));
    EXPECT_FALSE(matches(C::filesOnly, C::image));
    EXPECT_TRUE(matches(C::other, C::other));
    EXPECT_FALSE(matches(C::other, C::document));
    EXPECT_TRUE(matches(C::all, C::image));

    EXPECT_EQ(fromRaw<MacMediaFolder>("icloud"), MacMediaFolder::iCloudDrive);
    for (const char* word : {"Desktop", "iCloudDrive", " all"}) {
        EXPECT_EQ(fromRaw<MacMediaFolder>(word), std::nullopt) << word;
    }
    EXPECT_EQ(fromRaw<MacFileCategory>("files"), C::filesOnly);
    EXPECT_EQ(fromRaw<MacFileCategory>("filesOnly"), std::nullopt);
    EXPECT_EQ(info(MacMediaFolder::all).label, "All");
    EXPECT_EQ(info(MacMediaFolder::all).recentsLabel, "Recent");
    EXPECT_EQ(info(MacMediaFolder::all).recentsLabelZh, "最近添加");
    EXPECT_EQ(info(MacMediaFolder::iCloudDrive).recentsLabel, "iCloud Drive");
    EXPECT_EQ(info(MacMediaFolder::iCloudDrive).labelZh, "iCloud 云盘");
    EXPECT_EQ(info(MacMediaFolder::documents).labelZh, "文稿");
    EXPECT_EQ(info(C::filesOnly).label, "Recent Files");
    EXPECT_EQ(info(C::archive).labelZh, "压缩包");
    EXPECT_EQ(info(C::other).label, "Other");
}

TEST(MediaModels, ListBodies) {
    const MacFilesListResponse list{true, {}, "documents", "all", 0, std::nullopt, std::nullopt};
    EXPECT_EQ(encodeJSON(list),
              R"({"ok":true,"items":[],"folder":"documents","category":"all","total_count":0})");
    EXPECT_EQ(
        decodeJSON<MacFilesListResponse>(
            R"({"ok":true,"items":[],"folder":"x","category":"y","total_count":1,"denied_folders":null})")
            .deniedFolders,
        std::nullopt);
    EXPECT_THROW(decodeJSON<MacMediaDeliverRequest>(R"({"ids":[]})"), JSONModelError);
    EXPECT_EQ(decodeJSON<MacMediaDeliverRequest>(R"({"ids":["a"],"paste":false,"extra":1})"),
              (MacMediaDeliverRequest{{"a"}, false}));
    const MacMediaItemInfo big{"i", "n", MacMediaFolder::all, "l", 1, 1, 5'000'000'000, 0.5, "image/png"};
    EXPECT_NE(encodeJSON(big).find(R"("byte_count":5000000000)"), std::string::npos);
    EXPECT_EQ(decodeJSON<MacMediaItemInfo>(encodeJSON(big)).byteCount, 5'000'000'000);
}

TEST(WindowRailModels, SameAppCounters) {
    const WindowRailEntry single{"w", "com.a", "A", "t", 0, 1};
    EXPECT_NE(encodeJSON(single).find(R"("same_app_index":0,"same_app_count":1)"), std::string::npos);
    const std::unordered_set<WindowRailEntry> entries = {single, {"w", "com.a", "A", "t", 2, 3}};
    EXPECT_EQ(entries.size(), 2u);
}

}  // namespace
}  // namespace tavlin
