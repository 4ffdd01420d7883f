#include "TavlinMac/ui/design/symbol_table.h"
#include "TavlinMac/ui/strings/localization_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include "kit/track_config.h"
#include "platform/user_defaults.h"

namespace tavlin {
namespace {

using Languages = std::vector<std::string>;

LocalizationStore storeWith(Languages languages, std::shared_ptr<UserDefaults> defaults = nullptr) {
    return LocalizationStore(std::move(defaults), [languages] { return languages; });
}

struct TrackOverride {
    explicit TrackOverride(const TLTrackConfig& track) { TLTrackConfig::setCurrent(track); }
    ~TrackOverride() { TLTrackConfig::clearOverride(); }
};

TEST(LocalizationStore, SystemFollowsTheFirstPreferredLanguage) {
    struct Case {
        Languages languages;
        std::string_view code;
        std::string locale;
    };
    const Case cases[] = {
        {{"zh-Hant-TW", "en-US"}, "zh-Hans", "zh_CN"},
        {{"zh-HK"}, "zh-Hans", "zh_CN"},
        {{"en-GB", "zh-Hans"}, "en", "en_US"},
        {{"de-DE"}, "en", "en_US"},
        {{}, "en", "en_US"},
    };
    for (const auto& c : cases) {
        const auto store = storeWith(c.languages);
        SCOPED_TRACE(c.languages.empty() ? "(empty)" : c.languages.front());
        EXPECT_EQ(store.language(), AppLanguage::system);
        EXPECT_EQ(store.resolvedCode(), c.code);
        EXPECT_EQ(store.locale().name().toStdString(), c.locale);
        EXPECT_EQ(store.localized("nav.devices"), c.code == "zh-Hans" ? "设备" : "Devices");
    }
    EXPECT_EQ(storeWith({"zh-Hant-TW"}).locale().script(), QLocale::SimplifiedHanScript);
}

TEST(LocalizationStore, StoredChoiceIsReadAtCreation) {
    const std::pair<std::optional<std::string>, AppLanguage> cases[] = {
        {std::nullopt, AppLanguage::system},
        {"klingon", AppLanguage::system},
        {"", AppLanguage::system},
        {"zh-Hans", AppLanguage::zhHans},
        {"en", AppLanguage::en},
    };
    for (const auto& [stored, expected] : cases) {
        auto defaults = std::make_shared<MemoryUserDefaults>();
        if (stored) defaults->setString(LocalizationStore::defaultsKey, *stored);
        const auto store = storeWith({"en-US"}, defaults);
        EXPECT_EQ(store.language(), expected) << stored.value_or("(absent)");
        // Reading is no choice: nothing is written back.
        EXPECT_EQ(defaults->string(LocalizationStore::defaultsKey), stored);
    }
    // An integer under the key is no raw value either.
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->setInteger(LocalizationStore::defaultsKey, 3);
    EXPECT_EQ(storeWith({"zh-CN"}, defaults).language(), AppLanguage::system);
}

TEST(LocalizationStore, OverrideIsNotStoredButTheNextChoiceIs) {
    auto defaults = std::make_shared<MemoryUserDefaults>();
    defaults->setString(LocalizationStore::defaultsKey, "en");
    auto store = storeWith({"en-US"}, defaults);
    std::vector<AppLanguage> seen;
    const uint64_t id = store.languagePublished().subscribe([&](AppLanguage l) { seen.push_back(l); });

    store.applyTemporaryOverride(AppLanguage::zhHans);
    EXPECT_EQ(store.localized("nav.settings"), "设置");
    EXPECT_EQ(defaults->string(LocalizationStore::defaultsKey), "en");

    store.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(defaults->string(LocalizationStore::defaultsKey), "zh-Hans");

    // The same value again still stores and tells the observers.
    defaults->remove(LocalizationStore::defaultsKey);
    store.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(defaults->string(LocalizationStore::defaultsKey), "zh-Hans");
    EXPECT_EQ(seen, (std::vector<AppLanguage>{AppLanguage::en, AppLanguage::zhHans, AppLanguage::zhHans,
                                               AppLanguage::zhHans}));
    store.languagePublished().unsubscribe(id);
}

TEST(LocalizationStore, ObserversReadTheNewLanguage) {
    auto store = storeWith({"en-US"});
    std::vector<std::string> titles;
    const uint64_t id =
        store.languagePublished().subscribe([&](AppLanguage) { titles.push_back(store.localized("nav.connect")); });
    store.setLanguage(AppLanguage::zhHans);
    store.setLanguage(AppLanguage::system);
    EXPECT_EQ(titles, (std::vector<std::string>{"Connect", "连接", "Connect"}));
    store.languagePublished().unsubscribe(id);
}

TEST(LocalizationStore, MissingKeysAndTheProductName) {
    auto store = storeWith({"en-US"});
    EXPECT_EQ(store.localized("no.such.key"), "no.such.key");
    EXPECT_EQ(store.format("no.such.key", {"x", 3}), "no.such.key");
    EXPECT_EQ(store.localized("app.name"), "Tavlin");
    store.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(store.localized("app.name"), "塔林触控板");
    {
        TrackOverride dev(TLTrackConfig::dev());
        EXPECT_EQ(store.localized("app.name"), "塔林 Dev");
        EXPECT_EQ(store.localized("onboarding.title"), "欢迎使用塔林 Dev");
        store.setLanguage(AppLanguage::en);
        EXPECT_EQ(store.localized("app.name"), "Tavlin Dev");
        EXPECT_EQ(store.localized("panel.open_window"), "Open Tavlin Dev");
    }
    EXPECT_EQ(store.localized("panel.open_window"), "Open Tavlin");
}

TEST(LocalizationStore, DevelopmentTrackRewriteLeavesDevTextsAlone) {
    const auto& dev = TLTrackConfig::dev();
    const auto& release = TLTrackConfig::release();
    EXPECT_EQ(LocalizationStore::rewriteForTrack("Tavlin and Tavlin", dev), "Tavlin Dev and Tavlin Dev");
    EXPECT_EQ(LocalizationStore::rewriteForTrack("塔林触控板·Tavlin", dev), "塔林 Dev·Tavlin Dev");
    EXPECT_EQ(LocalizationStore::rewriteForTrack("Tavlin Dev build", dev), "Tavlin Dev build");
    EXPECT_EQ(LocalizationStore::rewriteForTrack("Tavlin", release), "Tavlin");
}

TEST(LocalizationStore, FillsPlaceholdersInOnePass) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    struct Case {
        std::string text;
        std::vector<FormatArgument> arguments;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"TCP %1 · UDP %2", {19801, 19802}, "TCP 19801 · UDP 19802"},
        {"%2 before %1", {"a", "b"}, "b before a"},
        // Text put in is not scanned again.
        {"Connected to %1 (%2)", {"%2 phone", "x"}, "Connected to %2 phone (x)"},
        {"%1", {"%1%1"}, "%1%1"},
        // A placeholder without an argument stays; the other arguments are untouched.
        {"%1 of %3", {"one", "two"}, "one of %3"},
        {"%@ and %d and %s", {"x"}, "%@ and %d and %s"},
        {"100% sure %", {}, "100% sure %"},
        {"%10", {"x"}, "x0"},
        // Numbers are plain digits, also large ones.
        {"%1 packets", {uint64_t{18446744073709551615u}}, "18446744073709551615 packets"},
        {"%1 ms", {-5}, "-5 ms"},
    };
    for (const auto& c : cases) EXPECT_EQ(LocalizationStore::fill(c.text, c.arguments, en), c.expected) << c.text;
    const QLocale zh(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);
    EXPECT_EQ(LocalizationStore::fill("%1", {1234567}, zh), "1234567");
}

TEST(LocalizationStore, FormatUsesTheResolvedLanguage) {
    auto store = storeWith({"en-US"});
    EXPECT_EQ(store.format("settings.advanced.port.active", {19801, 19802}), "TCP 19801 · UDP 19802");
    EXPECT_EQ(store.format("menu.tooltip.connected_format", {"Pixel %2"}), "Connected to Pixel %2");
    store.setLanguage(AppLanguage::zhHans);
    EXPECT_EQ(store.format("menu.tooltip.connected_format", {"小米"}), "已连接 小米");
}

// ---- The string tables ----

const std::set<std::string> families = {"app",   "common",     "connect", "devices",  "menu",   "nav",
                                        "onboarding", "panel", "privacy", "settings", "sidebar"};

// The format keys and how many arguments their callers pass.
const std::map<std::string, int> formatArity = {
    {"connect.connected.title_format", 1},
    {"connect.countdown", 1},
    {"connect.pill.connected_generic", 1},
    {"connect.pill.connected_nolatency", 1},
    {"connect.pill.connected_p2p", 1},
    {"connect.pill.connected_usb", 1},
    {"connect.pill.connected_wifi", 1},
    {"devices.alert.remove.failed", 1},
    {"devices.alert.remove.title", 1},
    {"devices.meta.last_seen", 1},
    {"devices.meta.paired", 1},
    {"menu.tooltip.connected_format", 1},
    {"onboarding.done.connected_title", 1},
    {"panel.status.connected_format", 1},
    {"settings.about.version", 2},
    {"settings.advanced.port.active", 2},
    {"settings.network.port_drifted", 2},
    // A failure's detail: a reason, a file, an exit status, the word itself.
    {"common.failure.other", 1},
    {"connect.paused.error.address_in_use", 1},
    {"connect.paused.error.failed_to_create_listener", 1},
    {"connect.paused.error.listener_failed", 1},
    {"settings.login_error.autostart_remove_failed", 1},
    {"settings.login_error.autostart_write_failed", 1},
    {"settings.prelogin.error.script_failed", 1},
    {"settings.prelogin.error.site_setup_script", 1},
    {"settings.relaunch_error.not_started", 1},
    // The exit status of a camera script that failed.
    {"privacy.camera_error.on.script_failed", 1},
    {"privacy.camera_error.off.script_failed", 1},
    // The display manager found where only LightDM's login screen is served.
    {"onboarding.done.prelogin_unsupported", 1},
    {"settings.prelogin.unsupported_display_manager", 1},
};

std::set<int> placeholders(const std::string& text) {
    std::set<int> found;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') found.insert(text[i + 1] - '0');
    return found;
}

// The first group of every match of `literal` in the interface's sources.
std::set<std::string> quotedInSources(const std::regex& literal) {
    std::set<std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TAVLIN_UI_SOURCE_DIR)) {
        if (entry.path().extension() != ".cpp" && entry.path().extension() != ".h") continue;
        std::ifstream in(entry.path());
        std::stringstream text;
        text << in.rdbuf();
        const std::string source = text.str();
        for (std::sregex_iterator it(source.begin(), source.end(), literal), end; it != end; ++it)
            if (!(*it)[1].str().ends_with(".png")) found.insert((*it)[1].str());  // snapshot file names
    }
    return found;
}

std::set<std::string> keysInSources() {
    std::string alternatives;
    for (const auto& f : families) alternatives += (alternatives.empty() ? "" : "|") + f;
    // A quoted key of one of the families: "family.word[.word…]".
    return quotedInSources(std::regex("\"((" + alternatives + ")\\.[a-z0-9_.]*[a-z0-9_])\""));
}

TEST(StringTables, BothHoldTheSameKeysAndNoneIsEmpty) {
    const auto& en = LocalizationStore::table("en");
    const auto& zh = LocalizationStore::table("zh-Hans");
    ASSERT_FALSE(en.empty());
    for (const auto& [key, text] : en) {
        EXPECT_TRUE(zh.contains(key)) << key;
        EXPECT_FALSE(text.empty()) << key;
        EXPECT_TRUE(families.contains(key.substr(0, key.find('.')))) << "key of no family: " << key;
    }
    for (const auto& [key, text] : zh) {
        EXPECT_TRUE(en.contains(key)) << key;
        EXPECT_FALSE(text.empty()) << key;
    }
}

TEST(StringTables, HoldEveryKeyTheInterfaceLooksUp) {
    const auto keys = keysInSources();
    EXPECT_TRUE(keys.contains("menu.tooltip.connected_format"));
    for (const auto& key : keys) {
        EXPECT_TRUE(LocalizationStore::table("en").contains(key)) << key;
        EXPECT_TRUE(LocalizationStore::table("zh-Hans").contains(key)) << key;
    }
}

// A symbol name the interface asks for but does not bundle draws nothing.
TEST(SymbolNames, EverySymbolTheInterfaceAsksForIsBundled) {
    const std::set<std::string_view> bundled(symbolNames.begin(), symbolNames.end());
    // Quoted dotted lower-case words that are no string key: "name.word[.word…]".
    const auto names = quotedInSources(std::regex("\"([a-z][a-z0-9]*(\\.[a-z0-9]+)+)\""));
    EXPECT_TRUE(names.contains("chevron.down"));
    for (const auto& name : names) {
        if (families.contains(name.substr(0, name.find('.')))) continue;
        EXPECT_TRUE(bundled.contains(name)) << name;
    }
}

TEST(StringTables, FormatKeysTakeExactlyTheArgumentsTheirCallersPass) {
    for (const char* code : {"en", "zh-Hans"}) {
        for (const auto& [key, text] : LocalizationStore::table(code)) {
            SCOPED_TRACE(std::string(code) + " " + key + ": " + text);
            EXPECT_EQ(text.find("%@"), std::string::npos);
            const auto found = placeholders(text);
            const auto arity = formatArity.find(key);
            if (arity == formatArity.end()) {
                EXPECT_TRUE(found.empty()) << "a placeholder in a plain text";
                continue;
            }
            std::set<int> expected;
            for (int i = 1; i <= arity->second; ++i) expected.insert(i);
            EXPECT_EQ(found, expected);
        }
    }
}

bool holdsHan(const std::string& text) {
    const QString wide = QString::fromStdString(text);
    return std::any_of(wide.begin(), wide.end(), [](QChar c) { return c.script() == QChar::Script_Han; });
}

// Every text speaks of this computer as it is: no place or step of another system, and English
// without Chinese but for the language's own name in the language menu.
TEST(StringTables, NameNoPlaceThatIsNotHereAndEnglishHoldsNoChinese) {
    const std::vector<std::string> elsewhere = {
        "macOS",         "Mac ",          "the Mac",       "System Settings",  "System Preferences",
        "Login Items",   "/Applications", "Accessibility", "Screen Recording", "iPhone",
        "系统设置",      "系统偏好设置",  "登录项",        "辅助功能",         "屏幕录制",
        "应用程序文件夹"};
    for (const char* code : {"en", "zh-Hans"}) {
        for (const auto& [key, text] : LocalizationStore::table(code)) {
            SCOPED_TRACE(std::string(code) + " " + key + ": " + text);
            for (const auto& word : elsewhere) EXPECT_EQ(text.find(word), std::string::npos) << word;
        }
    }
    for (const auto& [key, text] : LocalizationStore::table("en"))
        EXPECT_EQ(holdsHan(text), key == "settings.language.zh") << key << ": " << text;
    EXPECT_TRUE(holdsHan(LocalizationStore::table("zh-Hans").at("nav.settings")));
}

}  // namespace
}  // namespace tavlin
