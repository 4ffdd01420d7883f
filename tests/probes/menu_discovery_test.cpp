#include "TavlinMac/probes/menu_discovery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/probes/injection_engine.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using Item = FakeAccessibility::MenuItemScript;
using Menu = FakeAccessibility::MenuScript;
using Dir = MenuItemDirection;

constexpr int32_t appPID = 321;

// A menu item whose key equivalent is a character; modifiers as menus flag them (1 shift, 2 option,
// 4 control, 8 no command).
Item item(std::string title, std::string character = "", double modifiers = 0) {
    Item i{std::move(title), {}, {}};
    if (!character.empty()) {
        i.attributes["AXMenuItemCmdChar"] = std::move(character);
        i.attributes["AXMenuItemCmdModifiers"] = modifiers;
    }
    return i;
}

Item submenu(std::string title, std::vector<Item> items) {
    return Item{std::move(title), {}, std::move(items)};
}

// `count` items that name nothing, then `last`.
std::vector<Item> afterFillers(int count, const Item& last) {
    std::vector<Item> items;
    for (int i = 1; i <= count; ++i) items.push_back(item("Item " + std::to_string(i)));
    items.push_back(last);
    return items;
}

struct MenuRig {
    AppMenuCapabilities discover(const std::string& title = "Doc") {
        return discovery.discoverMenus(appPID, title);
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>(clock);
    std::string language = "en";
    AppMenuDiscovery discovery{{ax, [this] { return language; }, {}}};
};

TEST(MenuClassifier, TopMenuTitles) {
    struct Case {
        const char* title;
        TopMenuKind kind;
    };
    for (const Case& c : {
             Case{"View", TopMenuKind::zoom},
             Case{"  Ansicht\n", TopMenuKind::zoom},
             Case{"显示", TopMenuKind::zoom},
             Case{"Canvas", TopMenuKind::zoom},
             Case{"Window", TopMenuKind::skip},
             Case{"ÉDITION", TopMenuKind::skip},  // lower-cased beyond ASCII
             Case{"Fichier", TopMenuKind::skip},
             Case{"Slide Show", TopMenuKind::slideShow},
             Case{"Diaporama", TopMenuKind::slideShow},
             Case{"Bildschirmpräsentation", TopMenuKind::slideShow},
             Case{"Go", TopMenuKind::navigation},
             Case{"History", TopMenuKind::navigation},
             Case{"Gehe zu", TopMenuKind::navigation},
             Case{"방문 기록", TopMenuKind::navigation},
             Case{"Go Back", TopMenuKind::other},  // menu words are whole titles
             Case{"Tools", TopMenuKind::other},
             Case{"", TopMenuKind::other},
         }) {
        EXPECT_EQ(classifyTopMenu(c.title), c.kind) << c.title;
    }
}

TEST(MenuClassifier, ItemTitlesAndScores) {
    struct Case {
        const char* title;
        MenuItemMatch zoom;
        MenuItemMatch nav;
    };
    const MenuItemMatch none;
    for (const Case& c : {
             Case{"Zoom In", {Dir::zoomIn, 100}, none},
             Case{" zoom out ", {Dir::zoomOut, 100}, none},
             Case{"Zoom In Text", {Dir::zoomIn, 80}, none},
             Case{"Make Text Bigger", {Dir::zoomIn, 80}, none},
             Case{"Make Text Smaller", {Dir::zoomOut, 80}, none},
             Case{"放大", {Dir::zoomIn, 100}, none},
             Case{"縮小", {Dir::zoomOut, 100}, none},
             Case{"ZOOM ARRIÈRE", {Dir::zoomOut, 100}, none},
             Case{"Vergrößern", {Dir::zoomIn, 100}, none},
             // Exclusions win over every zoom word in the title.
             Case{"Actual Size", none, none},
             Case{"Zoom to Fit", none, none},
             Case{"Zoom…", none, none},
             Case{"Zoom In on Selection", none, none},
             Case{"Reset Zoom", none, none},
             Case{"Increase Indent", none, none},
             Case{"Back", none, {Dir::back, 100}},
             Case{"Go Forward", none, {Dir::forward, 100}},
             Case{"Pre\u0301ce\u0301dent", none, {Dir::back, 100}},  // decomposed accents compose
             Case{"Zurück", none, {Dir::back, 100}},
             Case{"Previous Page", none, {Dir::back, 80}},
             Case{"下一页", none, {Dir::forward, 80}},
             Case{"Fast Forward", none, none},
             Case{"Forward Message", none, none},
             Case{"Show Tab Bar", none, none},
             Case{"Back Up Now", none, none},
             Case{"Playback", none, none},
             Case{"Back to Top", none, none},
             Case{"", none, none},
         }) {
        EXPECT_EQ(classifyZoomItem(c.title), c.zoom) << c.title;
        EXPECT_EQ(classifyNavItem(c.title), c.nav) << c.title;
    }
}

TEST(MenuClassifier, KeyEquivalentsBecomeSpecs) {
    struct Case {
        std::optional<int64_t> virtualKey;
        std::optional<std::string> character;
        uint8_t modifiers;
        std::optional<std::string> spec;
        bool usesOption;
    };
    const std::nullopt_t no = std::nullopt;
    for (const Case& c : {
             Case{no, "r", 0, "cmd+r", false},
             Case{no, "R", 0, "cmd+r", false},
             Case{123, no, 8, "left", false},
             Case{no, "z", 5, "ctrl+shift+cmd+z", false},
             Case{no, ">", 0, "cmd+shift+.", false},
             Case{no, "<", 1, "shift+cmd+,", false},  // shift is listed once
             Case{no, "_", 0, "cmd+shift+-", false},
             Case{no, "+", 0, "cmd+=", false},  // "+" takes shift on the US layout
             Case{no, "-", 0, "cmd+-", false},
             Case{no, "[", 2, "alt+cmd+[", true},
             Case{123, "x", 7, "ctrl+alt+shift+cmd+left", true},
             Case{36, no, 0, "cmd+return", false},
             Case{76, no, 0, "cmd+return", false},
             Case{42, no, 0, "cmd+\\", false},
             Case{111, no, 8, "f12", false},
             Case{0, "a", 0, "cmd+a", false},    // key code 0 is no key name
             Case{999, "k", 0, "cmd+k", false},  // an unnamed code falls back to the character
             Case{999, no, 0, no, false},
             Case{no, "", 0, no, false},
             Case{no, no, 0, no, false},
             Case{no, "é", 0, no, false},  // not on the US layout
             Case{no, " ", 0, no, false},  // blank key tokens name no key
             Case{no, "ab", 0, no, false},
         }) {
        const auto shortcut = shortcutSpec(c.virtualKey, c.character, c.modifiers, MenuKeyLookup::usLayout());
        const std::string label = c.character.value_or("-") + " " +
                                  std::to_string(c.virtualKey.value_or(-1)) + " " +
                                  std::to_string(c.modifiers);
        ASSERT_EQ(shortcut.has_value(), c.spec.has_value()) << label;
        if (!shortcut) continue;
        EXPECT_EQ(shortcut->spec, *c.spec) << label;
        EXPECT_EQ(shortcut->usesOption, c.usesOption) << label;
    }
}

TEST(MenuClassifier, PlusStaysWhereTheLayoutTypesItWithoutShift) {
    MenuKeyLookup keys = MenuKeyLookup::usLayout();
    keys.plusNeedsShift = [] { return false; };
    EXPECT_EQ(shortcutSpec(std::nullopt, "+", 0, keys)->spec, "cmd++");
    // The injected key check decides which tokens name keys.
    keys.isKeyToken = [](const std::string& token) { return token == "ö"; };
    EXPECT_EQ(shortcutSpec(std::nullopt, "Ö", 0, keys)->spec, "cmd+ö");
    EXPECT_FALSE(shortcutSpec(std::nullopt, "r", 0, keys));
}

TEST(MenuLRUCache, EvictsTheLeastRecentlyUsedBeyond96) {
    MenuLRUCache cache;
    const auto key = [](int i) { return MenuCacheKey::make(i, "t", "en"); };
    AppMenuCapabilities value;
    value.menuAvailable = true;
    for (int i = 1; i <= 96; ++i) cache.put(key(i), value);
    EXPECT_EQ(cache.size(), 96u);
    // A hit makes key 1 the most recent, so key 2 is the oldest when the 97th arrives.
    EXPECT_TRUE(cache.get(key(1)));
    cache.put(key(97), value);
    EXPECT_EQ(cache.size(), 96u);
    EXPECT_TRUE(cache.get(key(1)));
    EXPECT_FALSE(cache.get(key(2)));
    cache.put(key(98), value);
    EXPECT_FALSE(cache.get(key(3)));
    EXPECT_EQ(cache.order().size(), cache.size());
    // Storing under a known key replaces its value and makes it the most recent, without growing.
    value.hasSlideShowMenu = true;
    cache.put(key(4), value);
    EXPECT_EQ(cache.size(), 96u);
    EXPECT_EQ(cache.order().back(), key(4));
    EXPECT_TRUE(cache.get(key(4))->hasSlideShowMenu);
}

TEST(MenuLRUCache, InvalidatesOneProcessOrEverything) {
    MenuLRUCache cache;
    const AppMenuCapabilities value{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true};
    const MenuCacheKey a1 = MenuCacheKey::make(1, "a", "en"), b = MenuCacheKey::make(2, "a", "en"),
                       a2 = MenuCacheKey::make(1, "b", "en"), c = MenuCacheKey::make(3, "a", "en");
    for (const MenuCacheKey& k : {a1, b, a2, c}) cache.put(k, value);
    cache.invalidate(1);
    EXPECT_THAT(cache.order(), ElementsAre(b, c));
    EXPECT_FALSE(cache.get(a1));
    EXPECT_FALSE(cache.get(a2));
    cache.invalidate(std::nullopt);
    EXPECT_EQ(cache.size(), 0u);
    EXPECT_TRUE(cache.order().empty());
}

TEST(MenuDiscovery, FindsZoomAndNavigationShortcutsInTheirMenus) {
    MenuRig rig;
    const AccessibilityElement bar = rig.ax->addMenuBar(
        appPID,
        {
            Menu{"File", {item("Zoom In", "1")}},
            Menu{"Window", {item("Zoom In", "2"), item("Back", "3")}},
            Menu{"View",
                 {item("Actual Size", "0"), item("Zoom In", "+"), item("Zoom Out", "-"), item("Back", "b")}},
            Menu{"Go",
                 {item("Back", "["), item("Forward", "]"), item("Fast Forward", "f"), item("Zoom Out", "o")}},
            Menu{"Slide Show", {item("Zoom In", "4")}},
        });
    const AppMenuCapabilities found = rig.discover();
    EXPECT_EQ(found, (AppMenuCapabilities{"cmd+=", "cmd+-", "cmd+[", "cmd+]", true, true}));
    // Skipped and slide-show menus are never opened.
    const auto tops = rig.ax->childrenOf(bar);
    for (const std::size_t skipped : {0u, 1u, 4u})
        EXPECT_EQ(rig.ax->messageCount(rig.ax->childrenOf(tops[skipped])[0]), 0);
}

TEST(MenuDiscovery, BestCandidatePerSlot) {
    struct Case {
        const char* name;
        std::vector<Item> items;
        AppMenuCapabilities expected;
    };
    const std::nullopt_t no = std::nullopt;
    const auto zoomIn = [](std::optional<std::string> spec) {
        return AppMenuCapabilities{std::move(spec), std::nullopt, std::nullopt, std::nullopt, false, true};
    };
    for (const Case& c : {
             Case{
                 "exact after contained", {item("Zoom In Text", "1"), item("Zoom In", "2")}, zoomIn("cmd+2")},
             Case{"exact before contained",
                  {item("Zoom In", "2"), item("Zoom In Text", "1")},
                  zoomIn("cmd+2")},
             Case{"first of two exact", {item("Zoom In", "1"), item("Zoom In", "2")}, zoomIn("cmd+1")},
             Case{"option loses to a word", {item("Zoom In", "1", 2), item("Bigger", "2")}, zoomIn("cmd+2")},
             Case{"option still a candidate", {item("Zoom In", "1", 2)}, zoomIn("alt+cmd+1")},
             Case{"no shortcut, no candidate", {item("Zoom In"), item("Bigger", "2")}, zoomIn("cmd+2")},
             Case{"unknown key, no candidate", {item("Zoom In", "é")}, zoomIn(no)},
             Case{"submenus are searched", {submenu("Zoom", {item("Zoom In", "=")})}, zoomIn("cmd+=")},
             Case{"below a title that is no text",
                  {Item{"", {{"AXTitle", 5.0}}, {item("Zoom In", "=")}}},
                  zoomIn("cmd+=")},
         }) {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"View", c.items}});
        EXPECT_EQ(rig.discover(), c.expected) << c.name;
    }

    // Navigation deducts less for option: back with option (90) beats a previous page (80).
    const auto nav = [](std::optional<std::string> back) {
        return AppMenuCapabilities{std::nullopt, std::nullopt, std::move(back), std::nullopt, false, true};
    };
    for (const Case& c : {
             Case{"back beats previous page", {item("Previous Page", "1"), item("Back", "2")}, nav("cmd+2")},
             Case{"option back beats previous page",
                  {item("Previous Page", "1"), item("Back", "2", 2)},
                  nav("alt+cmd+2")},
         }) {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"History", c.items}});
        EXPECT_EQ(rig.discover(), c.expected) << c.name;
    }
}

TEST(MenuDiscovery, ReadsKeyEquivalentsByCodeAndIgnoresHighModifierBits) {
    MenuRig rig;
    Item back = item("Back");
    back.attributes["AXMenuItemCmdVirtualKey"] = 123.0;
    back.attributes["AXMenuItemCmdChar"] = std::string("x");
    back.attributes["AXMenuItemCmdModifiers"] = 256.0 + 4;  // control; bits above the low 8 dropped
    Item forward = item("Forward");
    forward.attributes["AXMenuItemCmdVirtualKey"] = 124.5;  // not a key code: the character decides
    forward.attributes["AXMenuItemCmdChar"] = std::string("]");
    forward.attributes["AXMenuItemCmdModifiers"] = std::string("8");  // not a number: no modifiers
    rig.ax->addMenuBar(appPID, {Menu{"Go", {back, forward}}});
    const AppMenuCapabilities found = rig.discover();
    EXPECT_EQ(found.navBackSpec, "ctrl+cmd+left");
    EXPECT_EQ(found.navForwardSpec, "cmd+]");
}

TEST(MenuDiscovery, WalkBudgets) {
    const Item zoomIn = item("Zoom In", "=");
    const auto found = [](MenuRig& rig) { return rig.discover().zoomInSpec.has_value(); };
    const auto others = [](int count) {
        std::vector<Menu> menus;
        for (int i = 0; i < count; ++i) menus.push_back(Menu{"Tools", {item("Zoom In", "1")}});
        return menus;
    };

    // Only the first 16 top-level menus are considered.
    for (const auto& [before, expected] : {std::pair{15, true}, std::pair{16, false}}) {
        MenuRig rig;
        std::vector<Menu> menus = others(before);
        menus.push_back(Menu{"View", {zoomIn}});
        for (const Menu& m : others(3)) menus.push_back(m);
        rig.ax->addMenuBar(appPID, menus);
        EXPECT_EQ(found(rig), expected) << "View menu after " << before;
    }

    // 90 elements per menu: its untitled menu and 89 items.
    for (const auto& [fillers, expected] : {std::pair{88, true}, std::pair{89, false}}) {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"View", afterFillers(fillers, zoomIn)}});
        EXPECT_EQ(found(rig), expected) << fillers << " fillers";
    }

    // 320 in all: three full menus leave 50 for the fourth (49 items), and none for the fifth.
    for (const auto& [fillers, expected] : {std::pair{48, true}, std::pair{49, false}}) {
        MenuRig rig;
        const AccessibilityElement bar = rig.ax->addMenuBar(
            appPID, {Menu{"View", afterFillers(100, item("x"))}, Menu{"Canvas", afterFillers(100, item("x"))},
                     Menu{"Image", afterFillers(100, item("x"))},
                     Menu{"Editor", afterFillers(fillers, zoomIn)}, Menu{"Go", {item("Back", "[")}}});
        const AppMenuCapabilities result = rig.discover();
        EXPECT_EQ(result.zoomInSpec.has_value(), expected) << fillers << " fillers";
        EXPECT_FALSE(result.navBackSpec);
        EXPECT_EQ(rig.ax->messageCount(rig.ax->childrenOf(bar)[4]), 0)
            << "a menu past the budget is not read";
    }

    // Depth 5: a submenu's items are read, a submenu of a submenu is not.
    {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"View", {submenu("Zoom", {submenu("More", {zoomIn})})}}});
        EXPECT_FALSE(found(rig));
    }
    {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"View", {submenu("Zoom", {item("x"), zoomIn})}}});
        EXPECT_TRUE(found(rig));
    }
}

TEST(MenuDiscovery, CachesPerProcessTitleAndLanguage) {
    MenuRig rig;
    rig.ax->addMenuBar(appPID, {Menu{"View", {item("Zoom In", "=")}}});
    EXPECT_FALSE(rig.discovery.menuCapabilities(appPID, "Doc"));
    EXPECT_EQ(rig.ax->messageCount(), 0) << "a lookup never reads the tree";
    const AppMenuCapabilities found = rig.discover("Doc");
    EXPECT_EQ(rig.discovery.menuCapabilities(appPID, "Doc"), found);

    // A cached answer is served without a message to the application.
    const int messages = rig.ax->messageCount();
    EXPECT_EQ(rig.discover("Doc"), found);
    EXPECT_EQ(rig.ax->messageCount(), messages);

    // Each title, and each language, has its own entry; the title is hashed exactly as given.
    EXPECT_FALSE(rig.discovery.menuCapabilities(appPID, "Doc "));
    rig.language = "de";
    EXPECT_FALSE(rig.discovery.menuCapabilities(appPID, "Doc"));
    rig.discover("Doc");
    EXPECT_EQ(rig.discovery.cachedKeys().size(), 2u);

    EXPECT_FALSE(rig.discovery.menuCapabilities(0, "Doc"));
    EXPECT_EQ(rig.discovery.discoverMenus(-1, "Doc"), AppMenuCapabilities{});

    rig.discovery.invalidateMenuCache(appPID + 1);
    EXPECT_EQ(rig.discovery.cachedKeys().size(), 2u);
    rig.discovery.invalidateMenuCache(appPID);
    EXPECT_TRUE(rig.discovery.cachedKeys().empty());
}

TEST(MenuDiscovery, NothingIsReadOrCachedWithoutTrust) {
    MenuRig rig;
    rig.ax->addMenuBar(appPID, {Menu{"View", {item("Zoom In", "=")}}});
    rig.ax->setTrusted(false);
    EXPECT_EQ(rig.discover(), AppMenuCapabilities{});
    EXPECT_EQ(rig.ax->messageCount(), 0);
    rig.ax->setTrusted(true);
    EXPECT_FALSE(rig.discovery.menuCapabilities(appPID, "Doc"));
    EXPECT_TRUE(rig.discovery.cachedKeys().empty());
}

TEST(MenuDiscovery, UnreadableMenuBarsAreNotCachedButEmptyFindingsAre) {
    MenuRig rig;
    EXPECT_EQ(rig.discover(), AppMenuCapabilities{});  // no such application

    rig.ax->addMenuBar(appPID, {});
    EXPECT_EQ(rig.discover(), AppMenuCapabilities{});  // no top-level menus
    const AccessibilityElement app = *rig.ax->applicationElement(appPID);
    rig.ax->putAttribute(app, "AXMenuBar", std::string("menu bar"));
    EXPECT_EQ(rig.discover(), AppMenuCapabilities{});  // not an element
    EXPECT_TRUE(rig.discovery.cachedKeys().empty());

    // A readable menu bar that offers nothing is an answer worth keeping.
    rig.ax->addMenuBar(appPID, {Menu{"File", {item("Zoom In", "=")}}});
    const AppMenuCapabilities nothing{std::nullopt, std::nullopt, std::nullopt, std::nullopt, false, true};
    EXPECT_EQ(rig.discover(), nothing);
    EXPECT_EQ(rig.discovery.menuCapabilities(appPID, "Doc"), nothing);
}

TEST(MenuDiscovery, AStalledApplicationCostsOneTimeOutPerMessage) {
    {
        MenuRig rig;
        rig.ax->addMenuBar(appPID, {Menu{"View", {item("Zoom In", "=")}}});
        rig.ax->setLatency(30.0);
        const double start = rig.clock->monotonic();
        EXPECT_EQ(rig.discover(), AppMenuCapabilities{});
        EXPECT_NEAR(rig.clock->monotonic() - start, AppMenuDiscovery::messagingTimeout, 1e-9);
        EXPECT_TRUE(rig.discovery.cachedKeys().empty());
    }
    {
        // Every element of the View menu stalls; the walk goes on to the Go menu.
        MenuRig rig;
        const AccessibilityElement bar = rig.ax->addMenuBar(
            appPID, {Menu{"View", afterFillers(20, submenu("Zoom", {item("Zoom In", "=")}))},
                     Menu{"Go", {item("Back", "[")}}});
        const AccessibilityElement viewMenu = rig.ax->childrenOf(rig.ax->childrenOf(bar)[0])[0];
        const std::vector<AccessibilityElement> viewItems = rig.ax->childrenOf(viewMenu);
        int stalledMessages = 0;
        for (const AccessibilityElement e : viewItems) rig.ax->setLatency(e, 30.0);
        const double start = rig.clock->monotonic();
        const AppMenuCapabilities found = rig.discover();
        for (const AccessibilityElement e : viewItems) {
            EXPECT_EQ(rig.ax->messagingTimeout(e), AppMenuDiscovery::messagingTimeout);
            stalledMessages += rig.ax->messageCount(e);
        }
        EXPECT_EQ(found.navBackSpec, "cmd+[");
        EXPECT_FALSE(found.zoomInSpec);
        EXPECT_GT(stalledMessages, 0);
        EXPECT_NEAR(rig.clock->monotonic() - start, stalledMessages * AppMenuDiscovery::messagingTimeout,
                    1e-6);
    }
}

TEST(MenuDiscovery, TheEngineDiscoversMenusByDefault) {
    auto ax = std::make_shared<FakeAccessibility>();
    ax->addMenuBar(appPID, {Menu{"Go", {item("Back", "[")}}});
    InjectionEngine engine(false, {.accessibility = ax});
    EXPECT_EQ(engine.hooks().menus->discoverMenus(appPID, "").navBackSpec, "cmd+[");
    EXPECT_TRUE(engine.hooks().menus->menuCapabilities(appPID, ""));

    // The Linux backend is not trusted: nothing is read or cached.
    InjectionEngine treeless(false);
    EXPECT_EQ(treeless.hooks().menus->discoverMenus(appPID, ""), AppMenuCapabilities{});
    EXPECT_FALSE(treeless.hooks().menus->menuCapabilities(appPID, ""));
}

TEST(MenuDiscovery, PreferredLanguageFromTheEnvironment) {
    struct Case {
        std::optional<std::string> language, all, messages, lang;
        std::string expected;
    };
    const std::nullopt_t no = std::nullopt;
    for (const Case& c : {
             Case{"fr_CA:fr:en", "de_DE.UTF-8", no, no, "fr_CA"},
             Case{"", "de_DE.UTF-8", "ja_JP.UTF-8", "en_US.UTF-8", "de_DE"},
             Case{no, no, "ja_JP.eucJP@x", "en_US.UTF-8", "ja_JP"},
             Case{no, no, no, "pt_BR.UTF-8", "pt_BR"},
             Case{no, no, no, no, "C"},
         }) {
        ScopedEnv language("LANGUAGE", c.language), all("LC_ALL", c.all), messages("LC_MESSAGES", c.messages),
            lang("LANG", c.lang);
        EXPECT_EQ(preferredMenuLanguage(), c.expected);
    }
}

}  // namespace
}  // namespace tavlin
