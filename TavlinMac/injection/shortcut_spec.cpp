#include "TavlinMac/injection/shortcut_spec.h"

#include <algorithm>
#include <array>

#include "base/strings.h"
#include "kit/unicode_text.h"

namespace tavlin {

namespace {

// One key of the US layout with what it types unshifted and shifted.
struct USKey {
    uint16_t code;
    char plain;
    char shifted;
};

constexpr std::array<USKey, 47> usKeys{{
    {0, 'a', 'A'},   {1, 's', 'S'},  {2, 'd', 'D'},  {3, 'f', 'F'},  {4, 'h', 'H'},   {5, 'g', 'G'},
    {6, 'z', 'Z'},   {7, 'x', 'X'},  {8, 'c', 'C'},  {9, 'v', 'V'},  {11, 'b', 'B'},  {12, 'q', 'Q'},
    {13, 'w', 'W'},  {14, 'e', 'E'}, {15, 'r', 'R'}, {16, 'y', 'Y'}, {17, 't', 'T'},  {31, 'o', 'O'},
    {32, 'u', 'U'},  {34, 'i', 'I'}, {35, 'p', 'P'}, {37, 'l', 'L'}, {38, 'j', 'J'},  {40, 'k', 'K'},
    {45, 'n', 'N'},  {46, 'm', 'M'}, {18, '1', '!'}, {19, '2', '@'}, {20, '3', '#'},  {21, '4', '$'},
    {23, '5', '%'},  {22, '6', '^'}, {26, '7', '&'}, {28, '8', '*'}, {25, '9', '('},  {29, '0', ')'},
    {27, '-', '_'},  {24, '=', '+'}, {33, '[', '{'}, {30, ']', '}'}, {42, '\\', '|'}, {41, ';', ':'},
    {39, '\'', '"'}, {43, ',', '<'}, {47, '.', '>'}, {44, '/', '?'}, {50, '`', '~'},
}};

CharacterMap buildUSMap() {
    CharacterMap map;
    for (const USKey& key : usKeys) {
        map.emplace(static_cast<uint32_t>(key.plain), KeyStroke{key.code, false});
        map.emplace(static_cast<uint32_t>(key.shifted), KeyStroke{key.code, true});
    }
    for (const auto& [scalar, stroke] : controlKeyStrokes()) map.emplace(scalar, stroke);
    return map;
}

std::string_view aliased(std::string_view token) {
    const auto& aliases = keyAliases();
    const auto it = aliases.find(token);
    return it == aliases.end() ? token : it->second;
}

// Split on "+", dropping empty pieces.
std::vector<std::string_view> plusSeparated(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('+', start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) parts.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The key code of a lower-cased, aliased key token; `original` is the token as written.
std::optional<KeyStroke> strokeForKeyToken(std::string_view token, std::string_view original,
                                           const CharacterMap& layoutMap) {
    const auto& names = keyCodeByName();
    if (const auto it = names.find(token); it != names.end()) return KeyStroke{it->second, false};
    std::optional<uint32_t> scalar = singleScalar(token);
    if (!scalar) scalar = singleScalar(original);
    if (!scalar) return std::nullopt;
    return lookUpStroke(layoutMap, *scalar);
}

}  // namespace

const std::unordered_map<std::string_view, uint16_t>& keyCodeByName() {
    static const std::unordered_map<std::string_view, uint16_t> table{
        {"enter", 36},     {"return", 36},
        {"tab", 48},       {"space", 49},
        {"backspace", 51}, {"delete", 51},
        {"esc", 53},       {"escape", 53},
        {"cmd", 55},       {"command", 55},
        {"win", 55},       {"super", 55},
        {"shift", 56},     {"caps", 57},
        {"capslock", 57},  {"alt", 58},
        {"option", 58},    {"opt", 58},
        {"ctrl", 59},      {"control", 59},
        {"fn", 63},        {"f1", 122},
        {"f2", 120},       {"f3", 99},
        {"f4", 118},       {"f5", 96},
        {"f6", 97},        {"f7", 98},
        {"f8", 100},       {"f9", 101},
        {"f10", 109},      {"f11", 103},
        {"f12", 111},      {"home", 115},
        {"end", 119},      {"pageup", 116},
        {"pagedown", 121}, {"forwarddelete", 117},
        {"help", 114},     {"left", 123},
        {"right", 124},    {"down", 125},
        {"up", 126},
    };
    return table;
}

const std::unordered_map<std::string_view, std::string_view>& keyAliases() {
    static const std::unordered_map<std::string_view, std::string_view> table{
        {"win", "cmd"},           {"super", "cmd"},        {"command", "cmd"},
        {"control", "ctrl"},      {"option", "opt"},       {"alt", "opt"},
        {"del", "forwarddelete"}, {"delete", "backspace"}, {"return", "enter"},
        {"escape", "esc"},        {"plus", "+"},
    };
    return table;
}

const std::unordered_set<std::string_view>& modifierNames() {
    static const std::unordered_set<std::string_view> names{"cmd",     "command", "win", "super",  "ctrl",
                                                            "control", "alt",     "opt", "option", "shift"};
    return names;
}

const std::unordered_map<std::string_view, uint16_t>& modifierKeyCodes() {
    static const std::unordered_map<std::string_view, uint16_t> table{
        {"cmd", 55}, {"command", 55}, {"win", 55},    {"ctrl", 59},  {"control", 59},
        {"alt", 58}, {"opt", 58},     {"option", 58}, {"shift", 56},
    };
    return table;
}

const std::unordered_map<std::string_view, uint64_t>& modifierFlags() {
    static const std::unordered_map<std::string_view, uint64_t> table{
        {"cmd", 0x100000}, {"command", 0x100000}, {"win", 0x100000},
        {"ctrl", 0x40000}, {"control", 0x40000},  {"alt", 0x80000},
        {"opt", 0x80000},  {"option", 0x80000},   {"shift", 0x20000},
    };
    return table;
}

std::span<const uint16_t> scannedKeyCodes() {
    static constexpr std::array<uint16_t, 50> codes{
        0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24,
        25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 50, 93, 94};
    return codes;
}

std::span<const std::pair<uint32_t, KeyStroke>> controlKeyStrokes() {
    static constexpr std::array<std::pair<uint32_t, KeyStroke>, 7> strokes{{{0x20, {49, false}},
                                                                            {0x09, {48, false}},
                                                                            {0x0A, {36, false}},
                                                                            {0x0D, {36, false}},
                                                                            {0x08, {51, false}},
                                                                            {0x7F, {51, false}},
                                                                            {0x1B, {53, false}}}};
    return strokes;
}

const CharacterMap& usFallbackMap() {
    static const CharacterMap map = buildUSMap();
    return map;
}

const CharacterMap& staticKeyMap() {
    return usFallbackMap();
}

std::optional<KeyStroke> staticKeyStroke(uint32_t scalar) {
    const CharacterMap& map = staticKeyMap();
    const auto it = map.find(scalar);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

std::optional<KeyStroke> lookUpStroke(const CharacterMap& layoutMap, uint32_t scalar) {
    if (const auto it = layoutMap.find(scalar); it != layoutMap.end()) return it->second;
    return staticKeyStroke(scalar);
}

std::optional<ShortcutPieces> shortcutPieces(std::string_view spec) {
    const std::string_view trimmed = trimmedText(spec);
    if (trimmed.empty()) return std::nullopt;

    std::vector<std::string_view> parts;
    if (trimmed == "+" || trimmed == "++") {
        parts = {"+"};
    } else if (trimmed.ends_with("++")) {
        // A trailing "++" is a modifier separator followed by the plus key.
        parts = plusSeparated(trimmed.substr(0, trimmed.size() - 2));
        parts.push_back("+");
    } else {
        parts = plusSeparated(trimmed);
    }
    if (parts.empty()) return std::nullopt;
    const std::string_view key = parts.back();
    parts.pop_back();
    return ShortcutPieces{std::move(parts), key};
}

std::optional<ParsedShortcut> parseShortcutSpec(std::string_view spec, const CharacterMap& layoutMap) {
    const std::optional<ShortcutPieces> pieces = shortcutPieces(spec);
    if (!pieces) return std::nullopt;

    ParsedShortcut parsed;
    const auto& modifiers = modifierNames();
    for (const std::string_view piece : pieces->modifiers) {
        const std::string lower = lowercased(piece);
        const std::string_view name = aliased(lower);
        if (!modifiers.contains(name)) continue;
        if (std::find(parsed.modifiers.begin(), parsed.modifiers.end(), name) != parsed.modifiers.end())
            continue;
        parsed.modifiers.emplace_back(name);
    }

    const std::string lower = lowercased(pieces->key);
    const std::optional<KeyStroke> key = strokeForKeyToken(aliased(lower), pieces->key, layoutMap);
    if (!key) return std::nullopt;
    parsed.key = *key;
    if (key->shift &&
        std::find(parsed.modifiers.begin(), parsed.modifiers.end(), "shift") == parsed.modifiers.end())
        parsed.modifiers.emplace_back("shift");
    return parsed;
}

std::optional<uint16_t> keyCodeForToken(std::string_view token, const CharacterMap& layoutMap) {
    const std::string_view trimmed = trimmedText(token);
    if (trimmed.empty()) return std::nullopt;
    const std::string lower = lowercased(trimmed);
    const std::string_view name = aliased(lower);
    const auto& names = keyCodeByName();
    if (const auto it = names.find(name); it != names.end()) return it->second;
    const std::optional<uint32_t> scalar = singleScalar(name);
    if (!scalar) return std::nullopt;
    const std::optional<KeyStroke> stroke = lookUpStroke(layoutMap, *scalar);
    if (!stroke) return std::nullopt;
    return stroke->keyCode;
}

std::string collapseWhitespace(std::string_view text) {
    std::string out;
    std::string word;
    const auto flush = [&] {
        if (word.empty()) return;
        if (!out.empty()) out.push_back(' ');
        out += word;
        word.clear();
    };
    for (uint32_t scalar : unicodeScalars(text)) {
        if (scalar == 0xFFFC) continue;
        if (isUnicodeWhitespace(scalar)) {
            flush();
        } else {
            appendUTF8(word, scalar);
        }
    }
    flush();
    return out;
}

std::string unifiedLineBreaks(std::string_view text) {
    std::string out = replacedAll(text, "\r\n", "\n");
    out = replacedAll(out, "\r", "\n");
    out = replacedAll(out, "\u2028", "\n");
    return replacedAll(out, "\u2029", "\n");
}

std::vector<std::string> splitLines(std::string_view text) {
    if (text.empty()) return {};
    const std::string unified = unifiedLineBreaks(text);
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = unified.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(unified.substr(start));
            return lines;
        }
        lines.push_back(unified.substr(start, end - start));
        start = end + 1;
    }
}

}  // namespace tavlin
