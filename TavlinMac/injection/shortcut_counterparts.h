#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The phone, the profiles and the command words speak the shortcuts of the platform the protocol was
// made for. Most of them mean the same here once the modifiers are mapped (command → Control, option
// → Alt); these few mean something else, and Linux programs expect other keys for the same command:
// back and forward, the ends of the line and of the document, word moves, word delete, and the
// previous and next tab.
struct ShortcutCounterpart {
    // A spec in the same notation: the engine's "opt" is Alt, its "ctrl" Control.
    std::string_view spec;
    // A word or line key. A terminal reads these itself (Alt-Backspace deletes a word in its shell), so
    // there they pass through the modifier map unchanged.
    bool editsText = false;
};

// The Linux counterpart of `spec`, whichever way it is written ("option+left", "Alt+Left", "cmd+{" for
// "cmd+shift+["); absent for every combination outside the table.
std::optional<ShortcutCounterpart> linuxCounterpart(std::string_view spec);

// What to post for `spec`: its counterpart, or `spec` itself when it has none or when it is a word or
// line key and `terminalInFront` says a terminal has the keyboard. `terminalInFront` is only asked
// for those keys.
std::string shortcutForLinux(std::string_view spec, const std::function<bool()>& terminalInFront);

}  // namespace tavlin
