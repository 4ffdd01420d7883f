#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// What a top-level menu's title promises.
enum class TopMenuKind { other, skip, slideShow, zoom, navigation };

// The command a menu item's title names.
enum class MenuItemDirection { none, zoomIn, zoomOut, back, forward };

// A title's direction and how sure the match is: 100 for a whole title, 80 for a word in it.
struct MenuItemMatch {
    MenuItemDirection direction = MenuItemDirection::none;
    int score = 0;

    bool operator==(const MenuItemMatch&) const = default;
};

// A menu item's key equivalent as a shortcut spec ("cmd+=", "ctrl+alt+shift+cmd+left").
struct MenuShortcut {
    std::string spec;
    bool usesOption = false;

    bool operator==(const MenuShortcut&) const = default;
};

// The keyboard facts a key equivalent needs, kept behind functions so that the layout service can be
// plugged in. The defaults answer for the US layout.
struct MenuKeyLookup {
    // Whether a key token (a key name or one character, as shortcut specs write it) names a key of the
    // US layout.
    std::function<bool(const std::string& token)> isKeyToken;
    // Whether the current layout types "+" only with shift, or cannot type it at all.
    std::function<bool()> plusNeedsShift;

    static MenuKeyLookup usLayout();
};

// The title in the form the word lists hold: canonically composed, trimmed of white space and line
// breaks, lower-cased (Latin, Greek and Cyrillic letters beyond ASCII included).
std::string normalizedMenuTitle(std::string_view title);

TopMenuKind classifyTopMenu(std::string_view title);
// Zoom in or out; exclusions ("actual size", "zoom to fit", "zoom…") never match.
MenuItemMatch classifyZoomItem(std::string_view title);
// Back or forward; exclusions ("fast forward", "forward message", tabs, tracks) never match.
MenuItemMatch classifyNavItem(std::string_view title);

// The key name of a virtual key that a menu shows by code rather than by character.
std::optional<std::string_view> menuKeyName(uint16_t virtualKey);

// `modifiers` are the menu item's modifier flags: 1 shift, 2 option, 4 control, 8 no command key.
// Absent when the item names no key, or a key the US layout does not have.
std::optional<MenuShortcut> shortcutSpec(std::optional<int64_t> virtualKey,
                                         const std::optional<std::string>& character, uint8_t modifiers,
                                         const MenuKeyLookup& keys);

}  // namespace tavlin
