#pragma once

// What AT-SPI says about an element, turned into the attribute vocabulary of `Accessibility`. Pure
// functions with no bus behind them, so that the table is tested on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin::atspi {

// The role attributes of one element; a null subrole reads as absent.
struct RoleNames {
    const char* role = "AXUnknown";
    const char* subrole = nullptr;
    const char* description = "unknown";
};

// The facts beside the role that decide the names: a text that takes several lines, an editable
// combo box (a pop-up button when it is not), the parent's role (an AtspiRole, -1 when unknown),
// which tells a menu in a bar from one in another menu, and an entry that says it is for searching.
struct RoleContext {
    bool multiLine = false;
    bool editable = false;
    int parentRole = -1;
    bool searchBox = false;
};

// `role` is an AtspiRole; roles without a counterpart read as AXUnknown.
RoleNames roleNames(int role, RoleContext context = {});

// Whether an entry's object attributes mark it as a search field: AT-SPI has no role of its own for
// one, so browsers name it in "xml-roles" (the ARIA role, "searchbox") or "text-input-type" ("search").
bool isSearchBox(std::string_view xmlRoles, std::string_view textInputType);

// Modifier bits of a menu item's shortcut as menus report them: no bit means the command key alone.
inline constexpr int menuModifierShift = 1 << 0;
inline constexpr int menuModifierOption = 1 << 1;
inline constexpr int menuModifierControl = 1 << 2;
inline constexpr int menuModifierNoCommand = 1 << 3;

// A menu item's shortcut: its key as one printable character ("Z", "=", "+") and its modifiers. The
// Control key stands for the command key, as the event poster maps them the other way.
struct MenuShortcutKey {
    std::string character;
    int modifiers = 0;

    bool operator==(const MenuShortcutKey&) const = default;
};

// The accelerator in an action's key binding. Toolkits write it as GTK does ("<Control><Shift>z",
// "<Primary>equal", in the third of "mnemonic;path;accelerator") or as Qt does ("Ctrl+Shift+Z",
// "Ctrl+="). Absent when there is none or the key is not one character.
std::optional<MenuShortcutKey> parseKeyBinding(const std::string& binding);

}  // namespace tavlin::atspi
