#include "TavlinMac/injection/shortcut_spec.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "tests/support/fake_keyboard_layout.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using Mods = std::vector<std::string>;

// The map a German layout yields, read through the resolver on this (the main) thread.
CharacterMap germanMap() {
    auto main = std::make_shared<MainThreadLoop>();
    auto layout = std::make_shared<FakeKeyboardLayout>("de", FakeKeyboardLayout::germanKeys());
    auto resolver = KeyboardLayoutResolver::make(layout, std::make_shared<ManualClock>(), main);
    return *resolver->currentMap().chars;
}

struct SpecCase {
    std::string spec;
    std::optional<ParsedShortcut> expected;
};

std::string describe(const std::optional<ParsedShortcut>& parsed) {
    if (!parsed) return "none";
    std::string text;
    for (const std::string& m : parsed->modifiers) text += m + "+";
    return text + std::to_string(parsed->key.keyCode) + (parsed->key.shift ? " shifted" : "");
}

void expectParses(const std::vector<SpecCase>& cases, const CharacterMap& layoutMap) {
    for (const SpecCase& c : cases) {
        EXPECT_EQ(describe(parseShortcutSpec(c.spec, layoutMap)), describe(c.expected))
            << "spec \"" << c.spec << "\"";
    }
}

TEST(ShortcutSpec, ParsesSpecsOnTheUSLayout) {
    const std::vector<SpecCase> cases = {
        {"cmd+c", ParsedShortcut{{"cmd"}, {8, false}}},
        {"Command+C", ParsedShortcut{{"cmd"}, {8, false}}},
        {"super+c", ParsedShortcut{{"cmd"}, {8, false}}},
        {"cmd+shift+z", ParsedShortcut{{"cmd", "shift"}, {6, false}}},
        {"shift+cmd+z", ParsedShortcut{{"shift", "cmd"}, {6, false}}},
        {"cmd+command+c", ParsedShortcut{{"cmd"}, {8, false}}},
        {"ctrl+Option+alt+left", ParsedShortcut{{"ctrl", "opt"}, {123, false}}},
        {"cmd+A", ParsedShortcut{{"cmd"}, {0, false}}},
        {"cmd+!", ParsedShortcut{{"cmd", "shift"}, {18, true}}},
        {"shift+!", ParsedShortcut{{"shift"}, {18, true}}},
        {"!", ParsedShortcut{{"shift"}, {18, true}}},
        {"+", ParsedShortcut{{"shift"}, {24, true}}},
        {"++", ParsedShortcut{{"shift"}, {24, true}}},
        {"+++", ParsedShortcut{{"shift"}, {24, true}}},
        {"plus", ParsedShortcut{{"shift"}, {24, true}}},
        {"cmd++", ParsedShortcut{{"cmd", "shift"}, {24, true}}},
        {"cmd+plus", ParsedShortcut{{"cmd", "shift"}, {24, true}}},
        {"cmd+=", ParsedShortcut{{"cmd"}, {24, false}}},
        {"cmd+", ParsedShortcut{{}, {55, false}}},
        {"fn+f1", ParsedShortcut{{}, {122, false}}},
        {"hyper+cmd+f5", ParsedShortcut{{"cmd"}, {96, false}}},
        {"Return", ParsedShortcut{{}, {36, false}}},
        {"enter", ParsedShortcut{{}, {36, false}}},
        {"return", ParsedShortcut{{}, {36, false}}},
        {"del", ParsedShortcut{{}, {117, false}}},
        {"delete", ParsedShortcut{{}, {51, false}}},
        {"ESCAPE", ParsedShortcut{{}, {53, false}}},
        {" \tpagedown\n", ParsedShortcut{{}, {121, false}}},
        {"ctrl+cmd+left", ParsedShortcut{{"ctrl", "cmd"}, {123, false}}},
        {"cmd+[", ParsedShortcut{{"cmd"}, {33, false}}},
        {"cmd+{", ParsedShortcut{{"cmd", "shift"}, {33, true}}},
        {"cmd+space", ParsedShortcut{{"cmd"}, {49, false}}},
        {"cmd + c", std::nullopt},
        {"cmd+é", std::nullopt},
        {"cmd+pgdn", std::nullopt},
        {"", std::nullopt},
        {" \n ", std::nullopt},
    };
    expectParses(cases, {});
}

TEST(ShortcutSpec, CharactersFollowTheLayoutAndNamesDoNot) {
    const CharacterMap german = germanMap();
    const std::vector<SpecCase> cases = {
        {"cmd+z", ParsedShortcut{{"cmd"}, {16, false}}},
        {"cmd+y", ParsedShortcut{{"cmd"}, {6, false}}},
        {"cmd+Z", ParsedShortcut{{"cmd"}, {16, false}}},
        {"cmd+Ä", ParsedShortcut{{"cmd"}, {39, false}}},
        {"ctrl+ß", ParsedShortcut{{"ctrl"}, {27, false}}},
        // Characters the layout lacks come from the US layout; names never depend on the layout.
        {"cmd+[", ParsedShortcut{{"cmd"}, {33, false}}},
        {"cmd+left", ParsedShortcut{{"cmd"}, {123, false}}},
        {"cmd++", ParsedShortcut{{"cmd"}, {30, false}}},
        {"cmd+é", std::nullopt},
    };
    expectParses(cases, german);
}

TEST(ShortcutSpec, KeyCodeForTokenReadsOneKeyWithoutShift) {
    const CharacterMap german = germanMap();
    EXPECT_EQ(keyCodeForToken(" Left ", {}), 123);
    EXPECT_EQ(keyCodeForToken("Escape", {}), 53);
    EXPECT_EQ(keyCodeForToken("del", {}), 117);
    EXPECT_EQ(keyCodeForToken("Z", german), 16);
    EXPECT_EQ(keyCodeForToken("?", {}), 44);
    EXPECT_EQ(keyCodeForToken("plus", {}), 24);
    EXPECT_EQ(keyCodeForToken("", {}), std::nullopt);
    EXPECT_EQ(keyCodeForToken("ab", {}), std::nullopt);
    EXPECT_EQ(keyCodeForToken("中", {}), std::nullopt);
}

TEST(ShortcutSpec, USTableHasEveryKeyOnceAndItsControlCharacters) {
    const CharacterMap& us = usFallbackMap();
    EXPECT_EQ(us.size(), 101u);
    EXPECT_EQ(&staticKeyMap(), &us);
    const std::vector<std::pair<uint32_t, KeyStroke>> rows = {
        {'a', {0, false}},   {'A', {0, true}},    {'y', {16, false}},  {'@', {19, true}},
        {'^', {22, true}},   {'5', {23, false}},  {'|', {42, true}},   {'`', {50, false}},
        {'~', {50, true}},   {' ', {49, false}},  {'\t', {48, false}}, {'\n', {36, false}},
        {'\r', {36, false}}, {0x08, {51, false}}, {0x7F, {51, false}}, {0x1B, {53, false}},
    };
    for (const auto& [scalar, stroke] : rows) EXPECT_EQ(staticKeyStroke(scalar), stroke) << scalar;
    EXPECT_EQ(staticKeyStroke(0x4E2D), std::nullopt);
    EXPECT_EQ(staticKeyStroke(0xE9), std::nullopt);
}

TEST(ShortcutSpec, CollapsesWhitespace) {
    EXPECT_EQ(collapseWhitespace("  a\uFFFC\n\t b  "), "a b");
    EXPECT_EQ(collapseWhitespace("x\u3000\u00A0y\u2028z"), "x y z");
    EXPECT_EQ(collapseWhitespace(" \n\uFFFC "), "");
    EXPECT_EQ(collapseWhitespace("a\uFFFCb"), "ab");
}

TEST(ShortcutSpec, SplitsLinesAtEveryKindOfLineBreak) {
    EXPECT_THAT(splitLines("x\r\ny\rz\u2028w"), ElementsAre("x", "y", "z", "w"));
    EXPECT_THAT(splitLines("a\n\nb"), ElementsAre("a", "", "b"));
    EXPECT_THAT(splitLines("a\u2029"), ElementsAre("a", ""));
    EXPECT_THAT(splitLines("\r\r\n"), ElementsAre("", "", ""));
    EXPECT_THAT(splitLines("abc"), ElementsAre("abc"));
    EXPECT_TRUE(splitLines("").empty());
}

}  // namespace
}  // namespace tavlin
