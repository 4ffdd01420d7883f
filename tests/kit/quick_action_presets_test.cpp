#include "kit/quick_action_presets.h"

#include <gtest/gtest.h>

#include <set>

namespace tavlin {
namespace {

TEST(QuickActionPresets, LookupByBundleIdentifier) {
    struct Case {
        std::optional<std::string> text;
        const char* expected;
    };
    const Case cases[] = {
        {"com.apple.Safari", "safari"},
        {"COM.APPLE.SAFARI", "safari"},
        {"com.apple.safaritechnologypreview", "safari"},
        {"  com.apple.Safari\n", "safari"},
        {"\u3000com.apple.Safari\u2028", "safari"},  // ideographic space, line separator
        {"com.apple.Safari.WebContent", "safari"},
        {"com.apple.Safarix", "default"},
        {"com.apple.Safari.", "safari"},
        {"Code.exe", "vscode"},
        {"CODE.EXE", "vscode"},
        {"code - insiders.exe", "vscode"},
        {"code", "vscode"},
        {"code.exe.exe", "vscode"},  // only one ".exe" is dropped; "code" then matches by prefix
        {"msedge.exe", "chrome"},
        {"com.google.Chrome.canary", "chrome"},
        {"com.google.Chrome.dev", "chrome"},
        {"company.thebrowser.Browser", "arc"},
        {"com.apple.iWork.Keynote", "keynote"},
        {"POWERPNT.EXE", "powerpoint"},
        {"com.kingsoft.wpsoffice.mac.global", "documents"},
        {"WindowsTerminal.exe", "terminal"},
        {"cmd", "terminal"},
        {"cmdx", "default"},
        {"com.apple.finder", "finder"},
        {"com.apple", "default"},
        {".exe", "default"},
        {std::nullopt, "default"},
        {"", "default"},
        {" \t\r\n ", "default"},
        {"org.example.unknown", "default"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or("(none)"));
        const std::optional<std::string_view> text =
            c.text ? std::optional<std::string_view>(*c.text) : std::nullopt;
        EXPECT_EQ(CVContextPresets::preset(text).id, c.expected);
        EXPECT_EQ(&CVContextPresets::actions(text), &CVContextPresets::preset(text).actions);
    }
    // Not UTF-8: still no failure.
    EXPECT_EQ(CVContextPresets::preset(std::string_view("\xff\xfe")).id, "default");
}

TEST(QuickActionPresets, ExactMatchAnywhereBeatsAnEarlierPrefix) {
    CVAppContextPreset browser{"browser", "Browser", "浏览器", "globe", {"org.example"}, {}};
    CVAppContextPreset helper{"helper", "Helper", "助手", "gear", {"ORG.example.Helper"}, {}};
    CVAppContextPreset later{"later", "Later", "后", "gear", {"org.example.helper"}, {}};
    const CVAppContextPreset fallback{"fallback", "F", "F", "x", {}, {}};
    const std::vector<CVAppContextPreset> presets = {browser, helper, later};
    EXPECT_EQ(CVContextPresets::preset("org.example.helper", presets, fallback).id, "helper");
    EXPECT_EQ(CVContextPresets::preset("org.example.other", presets, fallback).id, "browser");
    EXPECT_EQ(CVContextPresets::preset("org.example.helper.tool", presets, fallback).id, "browser");
    EXPECT_EQ(CVContextPresets::preset("org.examples", presets, fallback).id, "fallback");
    const std::vector<CVAppContextPreset> reordered = {browser, later, helper};
    EXPECT_EQ(CVContextPresets::preset("Org.Example.Helper", reordered, fallback).id, "later");
}

TEST(QuickActionPresets, BuiltInTables) {
    std::vector<std::string> ids;
    for (const auto& p : CVContextPresets::all()) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"safari", "chrome", "arc", "keynote", "powerpoint", "xcode",
                                             "vscode", "music", "video", "finder", "notes", "documents",
                                             "terminal", "chat", "creative"}));
    EXPECT_EQ(&CVContextPresets::all()[6], &CVContextPresets::vscode());
    EXPECT_EQ(&CVContextPresets::all()[14], &CVContextPresets::creative());

    const auto& fallback = CVContextPresets::defaultPreset();
    EXPECT_EQ(fallback.id, "default");
    EXPECT_EQ(fallback.name, "Controls");
    EXPECT_EQ(fallback.nameZh, "通用控制");
    EXPECT_TRUE(fallback.bundleIDs.empty());
    EXPECT_EQ(fallback.actions.size(), 8u);

    EXPECT_EQ(CVContextPresets::globalActions().size(), 20u);
    EXPECT_EQ(CVContextPresets::defaultGlobalActionIDs(),
              (std::vector<std::string>{"mission", "launchpad", "desktop", "spotlight", "control", "settings",
                                        "shot", "photo", "stage", "windows"}));
    EXPECT_EQ(CVContextPresets::globalActions()[4],
              (QuickActionItem{"control", "Control", "控制中心", "slider.horizontal.3",
                               QuickActionKind::systemAction, "controlcenter"}));
    EXPECT_EQ(CVContextPresets::globalActions()[4].systemActionValue(), SystemActionKind::controlCenter);
    EXPECT_EQ(CVContextPresets::globalActions()[5],
              QuickActionItem::openApp("settings", "Settings", "系统设置", "gearshape", "System Settings"));

    // Every list: unique ids, every field filled, sheets that name a sheet, system actions that name a
    // system action; preset actions dotted.
    auto checkList = [](const std::vector<QuickActionItem>& actions, bool dotted) {
        std::set<std::string> seen;
        for (const auto& a : actions) {
            SCOPED_TRACE(a.id);
            EXPECT_TRUE(seen.insert(a.id).second);
            EXPECT_EQ(a.id.find('.') != std::string::npos, dotted);
            EXPECT_FALSE(a.title.empty() || a.titleZh.empty() || a.icon.empty() || a.value.empty());
            EXPECT_EQ(a.sheetValue().has_value(), a.kind == QuickActionKind::sheet);
            EXPECT_EQ(a.systemActionValue().has_value(), a.kind == QuickActionKind::systemAction);
        }
    };
    for (const auto& p : CVContextPresets::all()) {
        SCOPED_TRACE(p.id);
        EXPECT_FALSE(p.bundleIDs.empty());
        EXPECT_GE(p.actions.size(), 7u);
        checkList(p.actions, true);
    }
    checkList(fallback.actions, false);
    checkList(CVContextPresets::globalActions(), false);

    const auto& music = CVContextPresets::music().actions;
    EXPECT_EQ(music[3], (QuickActionItem{"music.voldown", "Vol -", "音量-", "speaker.wave.1",
                                         QuickActionKind::systemAction, "vol_down"}));
    EXPECT_EQ(
        CVContextPresets::keynote().actions.back(),
        QuickActionItem::keyCombo("kn.newslide", "New Slide", "新幻灯片", "plus.rectangle", "cmd+shift+n"));
    EXPECT_EQ(CVContextPresets::chrome().bundleIDs.size(), 14u);
    EXPECT_EQ(CVContextPresets::vscode().bundleIDs.size(), 19u);
}

TEST(QuickActionPresets, ItemAccessors) {
    const auto& safari = CVContextPresets::safari().actions;
    EXPECT_EQ(safari.back().id, "safari.shot");
    EXPECT_EQ(safari.back().sheetValue(), QuickActionSheet::shot);
    EXPECT_EQ(safari.front().sheetValue(), std::nullopt);
    // A sheet action whose value names no sheet, and a sheet name under another kind.
    EXPECT_EQ((QuickActionItem{"x", "X", "X", "x", QuickActionKind::sheet, "bogus"}).sheetValue(),
              std::nullopt);
    EXPECT_EQ(QuickActionItem::keyCombo("x", "X", "X", "x", "shot").sheetValue(), std::nullopt);
    EXPECT_EQ(QuickActionItem::sheet("c", "Clip", "剪贴板", "i", QuickActionSheet::clipboard).value,
              "clipboard");

    // System actions travel by raw value, not by case name.
    const auto lock =
        QuickActionItem::systemAction("lock", "Lock", "锁屏", "lock", SystemActionKind::lockScreen);
    EXPECT_EQ(lock.kind, QuickActionKind::systemAction);
    EXPECT_EQ(lock.value, "lock");
    EXPECT_EQ(lock.systemActionValue(), SystemActionKind::lockScreen);
    EXPECT_EQ(CVContextPresets::music().actions[5].systemActionValue(), SystemActionKind::volumeMute);
    EXPECT_EQ((QuickActionItem{"x", "X", "X", "x", QuickActionKind::systemAction, "lockScreen"})
                  .systemActionValue(),
              std::nullopt);
    EXPECT_EQ(QuickActionItem::openApp("x", "X", "X", "x", "lock").systemActionValue(), std::nullopt);
    EXPECT_EQ(safari.back().systemActionValue(), std::nullopt);
    EXPECT_EQ(fromRaw<QuickActionSheet>("tools"), QuickActionSheet::tools);
    EXPECT_EQ(fromRaw<QuickActionSheet>("Tools"), std::nullopt);
    EXPECT_EQ(title(safari.front(), false), "Back");
    EXPECT_EQ(title(safari.front(), true), "后退");
}

TEST(QuickActionPresets, EqualityIsCanonicalAndHashConsistent) {
    const auto a = QuickActionItem::keyCombo("cafe", "Caf\u00e9", "咖啡", "cup", "cmd+c");
    const auto b = QuickActionItem::keyCombo("cafe", "Cafe\u0301", "咖啡", "cup", "cmd+c");
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<QuickActionItem>{}(a), std::hash<QuickActionItem>{}(b));
    auto c = a;
    c.kind = QuickActionKind::openApp;
    EXPECT_NE(a, c);
    EXPECT_NE(a, QuickActionItem::keyCombo("cafe", "Cafe", "咖啡", "cup", "cmd+c"));

    auto p = CVContextPresets::safari();
    EXPECT_EQ(p, CVContextPresets::safari());
    EXPECT_EQ(std::hash<CVAppContextPreset>{}(p),
              std::hash<CVAppContextPreset>{}(CVContextPresets::safari()));
    p.bundleIDs.pop_back();
    EXPECT_NE(p, CVContextPresets::safari());
}

TEST(QuickActionPresets, JSONRoundTripAndStrictReading) {
    for (const auto& p : CVContextPresets::all()) {
        SCOPED_TRACE(p.id);
        EXPECT_EQ(decodeJSON<CVAppContextPreset>(encodeJSON(p)), p);
    }
    EXPECT_EQ(decodeJSON<CVAppContextPreset>(encodeJSON(CVContextPresets::defaultPreset())),
              CVContextPresets::defaultPreset());
    const auto& shot = CVContextPresets::safari().actions.back();
    EXPECT_EQ(encodeJSON(shot),
              R"({"id":"safari.shot","title":"Screenshot","titleZh":"截图","icon":"camera","kind":"sheet",)"
              R"("value":"shot"})");
    EXPECT_EQ(encodeJSON(CVContextPresets::music().actions[3]),
              R"({"id":"music.voldown","title":"Vol -","titleZh":"音量-","icon":"speaker.wave.1",)"
              R"("kind":"systemAction","value":"vol_down"})");
    const std::string defaultText = encodeJSON(CVContextPresets::defaultPreset());
    EXPECT_TRUE(defaultText.starts_with(
        R"({"id":"default","name":"Controls","nameZh":"通用控制","icon":"laptopcomputer","bundleIDs":[],)"
        R"("actions":[{"id":"mission",)"))
        << defaultText;

    EXPECT_EQ(decodeJSON<QuickActionItem>(
                  R"({"unknown":1,"value":"shot","kind":"sheet","icon":"camera","titleZh":"截图",)"
                  R"("title":"Screenshot","id":"safari.shot"})"),
              shot);

    using Error = JSONModelError::Case;
    const std::string item =
        R"({"id":"safari.shot","title":"Screenshot","titleZh":"截图","icon":"camera","kind":"sheet")";
    struct Bad {
        const char* name;
        std::string body;
        Error error;
        const char* path;
    };
    const Bad bad[] = {
        {"no icon", R"({"id":"a","title":"A","titleZh":"A","kind":"sheet","value":"shot"})",
         Error::keyNotFound, "icon"},
        {"no value", item + "}", Error::keyNotFound, "value"},
        {"unknown kind", R"({"id":"a","title":"A","titleZh":"A","icon":"i","kind":"shortcut","value":"x"})",
         Error::unknownValue, "kind"},
        {"kind in another case",
         R"({"id":"a","title":"A","titleZh":"A","icon":"i","kind":"KeyCombo","value":"x"})",
         Error::unknownValue, "kind"},
        {"kind as a number", R"({"id":"a","title":"A","titleZh":"A","icon":"i","kind":0,"value":"x"})",
         Error::typeMismatch, "kind"},
        {"null title", R"({"id":"a","title":null,"titleZh":"A","icon":"i","kind":"sheet","value":"shot"})",
         Error::valueNotFound, "title"},
        {"number id", R"({"id":7,"title":"A","titleZh":"A","icon":"i","kind":"sheet","value":"shot"})",
         Error::typeMismatch, "id"},
        {"Icon key in another case",
         R"({"id":"a","title":"A","titleZh":"A","Icon":"i","kind":"sheet","value":"shot"})",
         Error::keyNotFound, "icon"},
        {"not an object", "[1,2]", Error::typeMismatch, ""},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.name);
        try {
            (void)decodeJSON<QuickActionItem>(b.body);
            ADD_FAILURE() << "read, but should have failed";
        } catch (const JSONModelError& e) {
            EXPECT_EQ(e.kind(), b.error) << e.what();
            EXPECT_EQ(e.path(), b.path) << e.what();
        }
    }

    // A preset fails as a whole for a bad list or a bad action inside it.
    const std::string keynote = encodeJSON(CVContextPresets::keynote());
    std::string oneBundle = keynote;
    const std::size_t list = oneBundle.find(R"("bundleIDs":)");
    oneBundle.replace(list, oneBundle.find(']', list) + 1 - list, R"("bundleIDs":"com.apple.Keynote")");
    EXPECT_THROW((void)decodeJSON<CVAppContextPreset>(oneBundle), JSONModelError);
    std::string noKind = keynote;
    noKind.erase(noKind.find(R"("kind":"keyCombo",)"), std::string_view(R"("kind":"keyCombo",)").size());
    try {
        (void)decodeJSON<CVAppContextPreset>(noKind);
        ADD_FAILURE() << "read, but should have failed";
    } catch (const JSONModelError& e) {
        EXPECT_EQ(e.kind(), Error::keyNotFound);
        EXPECT_EQ(e.path(), "actions[0].kind");
    }
}

}  // namespace
}  // namespace tavlin
