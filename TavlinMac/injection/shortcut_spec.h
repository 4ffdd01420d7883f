#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace tavlin {

// The key that types a character: its virtual key code and whether shift is needed for it.
struct KeyStroke {
    uint16_t keyCode = 0;
    bool shift = false;

    bool operator==(const KeyStroke&) const = default;
};

// Unicode scalar (for layout scans: the one UTF-16 unit a key types) to the key that types it.
using CharacterMap = std::unordered_map<uint32_t, KeyStroke>;

// A shortcut spec ("cmd+shift+z", "ctrl+cmd+left", "esc", "cmd++") read into its parts.
struct ParsedShortcut {
    // Canonical names ("cmd", "ctrl", "opt", "shift"), each once, in order of first appearance.
    std::vector<std::string> modifiers;
    // `shift` only when the key came from a character map and needs shift; "shift" is then a modifier.
    KeyStroke key;

    bool operator==(const ParsedShortcut&) const = default;
};

// ---- Tables shared by the parser, the posting code and typing; built once, never changed ----

// Key names (lower case) to key codes.
const std::unordered_map<std::string_view, uint16_t>& keyCodeByName();
// Token aliases applied after lower-casing. "del" is forward delete, "delete" backspace.
const std::unordered_map<std::string_view, std::string_view>& keyAliases();
// The tokens accepted as modifiers.
const std::unordered_set<std::string_view>& modifierNames();
// Modifier names to the key code of the left modifier key, and to their event flag mask.
const std::unordered_map<std::string_view, uint16_t>& modifierKeyCodes();
const std::unordered_map<std::string_view, uint64_t>& modifierFlags();
// The key codes a layout scan reads: the character keys, without Return, Tab and Space.
std::span<const uint16_t> scannedKeyCodes();
// Space, tab, line feed, carriage return, backspace, delete and escape with their keys, the same on
// every layout.
std::span<const std::pair<uint32_t, KeyStroke>> controlKeyStrokes();
// The characters of the US ANSI layout and seven control characters (space, tab, line feed, carriage
// return, backspace, delete, escape). Typing at the login window needs no layout and uses it directly.
const CharacterMap& usFallbackMap();
const CharacterMap& staticKeyMap();
std::optional<KeyStroke> staticKeyStroke(uint32_t scalar);

// The stroke of `scalar` in `layoutMap`, else in the US table.
std::optional<KeyStroke> lookUpStroke(const CharacterMap& layoutMap, uint32_t scalar);

// A spec cut into its pieces, as the reader below takes them: only the whole spec trimmed, split at
// "+" with empty pieces dropped, and a trailing "++" (or a spec of "+" or "++") the plus key. Every
// piece but the last names a modifier, the last the key; none when no piece is left. The views live
// as long as the spec.
struct ShortcutPieces {
    std::vector<std::string_view> modifiers;
    std::string_view key;
};
std::optional<ShortcutPieces> shortcutPieces(std::string_view spec);

// Reads a spec: tokens joined by "+", every one but the last a modifier (unknown ones are dropped),
// the last a key name or alias or one character looked up in `layoutMap`, then in the US table. Case
// does not matter; only the whole spec is trimmed. Absent when the key cannot be found.
std::optional<ParsedShortcut> parseShortcutSpec(std::string_view spec, const CharacterMap& layoutMap);

// The key code of one key token (a name, an alias or one character), without modifiers or shift.
std::optional<uint16_t> keyCodeForToken(std::string_view token, const CharacterMap& layoutMap);

// Drops object replacement characters and joins the words with single blanks.
std::string collapseWhitespace(std::string_view text);
// Lines split at every line break (CR LF, CR, LF, U+2028, U+2029), empty ones kept; none for "".
std::vector<std::string> splitLines(std::string_view text);
// Every CR LF pair, then every CR, U+2028 and U+2029 turned into one line feed.
std::string unifiedLineBreaks(std::string_view text);

}  // namespace tavlin
