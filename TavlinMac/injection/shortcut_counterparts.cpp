#include "TavlinMac/injection/shortcut_counterparts.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "TavlinMac/injection/shortcut_spec.h"

namespace tavlin {

namespace {

struct Row {
    std::string_view from;
    ShortcutCounterpart to;
};

constexpr Row table[] = {
    {"cmd+[", {"opt+left"}},                      // back
    {"cmd+]", {"opt+right"}},                     // forward
    {"cmd+left", {"home", true}},                 // line start
    {"cmd+right", {"end", true}},                 // line end
    {"cmd+up", {"ctrl+home"}},                    // document start
    {"cmd+down", {"ctrl+end"}},                   // document end
    {"opt+left", {"ctrl+left", true}},            // word back
    {"opt+right", {"ctrl+right", true}},          // word forward
    {"opt+backspace", {"ctrl+backspace", true}},  // word delete
    {"cmd+shift+[", {"ctrl+pageup"}},             // previous tab
    {"cmd+shift+]", {"ctrl+pagedown"}},           // next tab
};

// A combination as a set: its modifiers in one order, and its key read on the US layout, so that every
// spelling the spec grammar accepts ("Option+Delete", "alt+backspace", "cmd+{") compares alike.
struct Combination {
    std::vector<std::string> modifiers;
    uint16_t keyCode = 0;

    bool operator==(const Combination&) const = default;
};

std::optional<Combination> combinationOf(std::string_view spec) {
    std::optional<ParsedShortcut> parsed = parseShortcutSpec(spec, usFallbackMap());
    if (!parsed) return std::nullopt;
    std::sort(parsed->modifiers.begin(), parsed->modifiers.end());
    return Combination{std::move(parsed->modifiers), parsed->key.keyCode};
}

}  // namespace

std::optional<ShortcutCounterpart> linuxCounterpart(std::string_view spec) {
    static const std::vector<std::pair<Combination, ShortcutCounterpart>> rows = [] {
        std::vector<std::pair<Combination, ShortcutCounterpart>> read;
        for (const Row& row : table) read.emplace_back(*combinationOf(row.from), row.to);
        return read;
    }();
    const std::optional<Combination> combination = combinationOf(spec);
    if (!combination) return std::nullopt;
    for (const auto& [from, to] : rows) {
        if (from == *combination) return to;
    }
    return std::nullopt;
}

std::string shortcutForLinux(std::string_view spec, const std::function<bool()>& terminalInFront) {
    const std::optional<ShortcutCounterpart> counterpart = linuxCounterpart(spec);
    if (!counterpart || (counterpart->editsText && terminalInFront && terminalInFront()))
        return std::string(spec);
    return std::string(counterpart->spec);
}

}  // namespace tavlin
