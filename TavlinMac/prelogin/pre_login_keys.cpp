// The key combinations allowed at the login window. A file of its own, so that the fuzz target can
// hold the allow-list against the engine's reader without the server around it.
#include <algorithm>
#include <array>

#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "base/strings.h"
#include "kit/unicode_text.h"

namespace tavlin {

namespace {

// Keys allowed alone or under shift at the login window, by name.
constexpr std::array<std::string_view, 16> kNamedKeys = {
    "return",        "enter", "esc",  "escape", "tab", "space", "backspace", "delete",
    "forwarddelete", "del",   "left", "right",  "up",  "down",  "home",      "end"};

bool isBlank(std::string_view piece) {
    return std::ranges::all_of(unicodeScalars(piece),
                               [](uint32_t scalar) { return isUnicodeWhitespace(scalar); });
}

bool isAllowed(const std::vector<std::string>& modifiers, std::string_view key) {
    // Select all in the password field.
    if (modifiers.size() == 1 && modifiers.front() == "cmd" && key == "a") return true;
    if (std::ranges::any_of(modifiers, [](const std::string& modifier) { return modifier != "shift"; }))
        return false;
    if (std::ranges::find(kNamedKeys, key) != kNamedKeys.end()) return true;
    // The plus key is none of the login window's keys: a text made of plus signs names no key here.
    if (key == "+") return false;
    const auto scalar = singleScalar(key);
    return scalar && staticKeyStroke(*scalar).has_value();
}

}  // namespace

bool PreLoginServer::isKeyComboAllowed(std::string_view spec) {
    return allowedKeySpec(spec).has_value();
}

std::optional<std::string> PreLoginServer::allowedKeySpec(std::string_view spec) {
    // Cut into pieces by the engine's own reader, so that what is judged is what it would press.
    const std::optional<ShortcutPieces> pieces = shortcutPieces(spec);
    if (!pieces) return std::nullopt;
    // A blank piece is no key, although the engine would read one: as the blank character it is (so
    // "shift+ +" would be Shift+Space), or as a modifier it does not know and drops.
    if (isBlank(pieces->key) || std::ranges::any_of(pieces->modifiers, isBlank)) return std::nullopt;
    std::vector<std::string> modifiers;
    for (const std::string_view piece : pieces->modifiers) modifiers.push_back(lowercased(piece));
    const std::string key = lowercased(pieces->key);
    if (!isAllowed(modifiers, key)) return std::nullopt;
    // The judged pieces, joined again: none is blank or holds a "+", so the engine cuts this text
    // into the very same pieces.
    std::string handed;
    for (const std::string& modifier : modifiers) handed += modifier + "+";
    return handed + key;
}

}  // namespace tavlin
