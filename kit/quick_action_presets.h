#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "kit/enum_support.h"

namespace tavlin {

// What the value of a quick action means.
enum class QuickActionKind : uint8_t { keyCombo, systemAction, openApp, sheet };

template <>
struct EnumInfo<QuickActionKind> {
    static constexpr std::array all = {QuickActionKind::keyCombo, QuickActionKind::systemAction,
                                       QuickActionKind::openApp, QuickActionKind::sheet};
    static constexpr std::array<std::string_view, 4> raw = {"keyCombo", "systemAction", "openApp", "sheet"};
};

// Panels of the phone itself that an action can open.
enum class QuickActionSheet : uint8_t { shot, photo, tools, clipboard };

template <>
struct EnumInfo<QuickActionSheet> {
    static constexpr std::array all = {QuickActionSheet::shot, QuickActionSheet::photo,
                                       QuickActionSheet::tools, QuickActionSheet::clipboard};
    static constexpr std::array<std::string_view, 4> raw = {"shot", "photo", "tools", "clipboard"};
};

// One quick-action button.
struct QuickActionItem {
    std::string id;
    std::string title;
    std::string titleZh;
    std::string icon;  // system symbol name
    QuickActionKind kind = QuickActionKind::keyCombo;
    // keyCombo: a combination such as "cmd+shift+t", "esc" or "media_play_pause"; systemAction: a
    // system action's raw value; openApp: an application name; sheet: a QuickActionSheet raw value.
    std::string value;

    static QuickActionItem keyCombo(std::string id, std::string title, std::string titleZh, std::string icon,
                                    std::string combo);
    static QuickActionItem openApp(std::string id, std::string title, std::string titleZh, std::string icon,
                                   std::string app);
    static QuickActionItem sheet(std::string id, std::string title, std::string titleZh, std::string icon,
                                 QuickActionSheet sheet);

    // The sheet when kind is sheet and value names one.
    std::optional<QuickActionSheet> sheetValue() const;

    // Texts compare under canonical equivalence.
    bool operator==(const QuickActionItem& other) const;
};

// The label in the language asked for.
const std::string& title(const QuickActionItem& item, bool chinese);

// One application's set of buttons.
struct CVAppContextPreset {
    std::string id;
    std::string name;
    std::string nameZh;
    std::string icon;
    // Bundle identifiers and Windows process names, compared without regard to letter case.
    std::vector<std::string> bundleIDs;
    std::vector<QuickActionItem> actions;

    bool operator==(const CVAppContextPreset& other) const;
};

// The built-in presets and global actions, built once on first use and never changed.
struct CVContextPresets {
    static const CVAppContextPreset& safari();
    static const CVAppContextPreset& chrome();
    static const CVAppContextPreset& arc();
    static const CVAppContextPreset& keynote();
    static const CVAppContextPreset& powerpoint();
    static const CVAppContextPreset& xcode();
    static const CVAppContextPreset& vscode();
    static const CVAppContextPreset& music();
    static const CVAppContextPreset& video();
    static const CVAppContextPreset& finder();
    static const CVAppContextPreset& notes();
    static const CVAppContextPreset& documents();
    static const CVAppContextPreset& terminal();
    static const CVAppContextPreset& chat();
    static const CVAppContextPreset& creative();
    static const CVAppContextPreset& defaultPreset();

    // Every preset above but the default, in that order.
    static const std::vector<CVAppContextPreset>& all();
    static const std::vector<QuickActionItem>& globalActions();
    // The ids of the first ten global actions.
    static const std::vector<std::string>& defaultGlobalActionIDs();

    // The preset of a front application's bundle identifier or process name; the default preset
    // when nothing matches. An exact match anywhere wins over a dotted-prefix match.
    static const CVAppContextPreset& preset(std::optional<std::string_view> bundleID);
    // The same lookup over other presets.
    static const CVAppContextPreset& preset(std::optional<std::string_view> bundleID,
                                            const std::vector<CVAppContextPreset>& among,
                                            const CVAppContextPreset& fallback);
    static const std::vector<QuickActionItem>& actions(std::optional<std::string_view> bundleID);
};

// JSON: keys are the field names; reading is strict and throws nlohmann::json::exception.
void to_json(nlohmann::json& j, QuickActionKind kind);
void from_json(const nlohmann::json& j, QuickActionKind& kind);
void to_json(nlohmann::json& j, QuickActionSheet sheet);
void from_json(const nlohmann::json& j, QuickActionSheet& sheet);
void to_json(nlohmann::json& j, const QuickActionItem& item);
void from_json(const nlohmann::json& j, QuickActionItem& item);
void to_json(nlohmann::json& j, const CVAppContextPreset& preset);
void from_json(const nlohmann::json& j, CVAppContextPreset& preset);

}  // namespace tavlin

template <>
struct std::hash<tavlin::QuickActionItem> {
    std::size_t operator()(const tavlin::QuickActionItem& item) const;
};

template <>
struct std::hash<tavlin::CVAppContextPreset> {
    std::size_t operator()(const tavlin::CVAppContextPreset& preset) const;
};
