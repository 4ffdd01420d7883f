#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/enum_support.h"
#include "kit/json_model.h"
#include "kit/models_system.h"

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

// One quick-action button. JSON (decodeJSON/encodeJSON) keys are the field names; every key is required.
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
    static QuickActionItem systemAction(std::string id, std::string title, std::string titleZh,
                                        std::string icon, SystemActionKind action);
    static QuickActionItem openApp(std::string id, std::string title, std::string titleZh, std::string icon,
                                   std::string app);
    static QuickActionItem sheet(std::string id, std::string title, std::string titleZh, std::string icon,
                                 QuickActionSheet sheet);

    // The sheet when kind is sheet and value names one.
    std::optional<QuickActionSheet> sheetValue() const;
    // The system action when kind is systemAction and value is one's raw value.
    std::optional<SystemActionKind> systemActionValue() const;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &QuickActionItem::id),           field("title", &QuickActionItem::title),
            field("titleZh", &QuickActionItem::titleZh), field("icon", &QuickActionItem::icon),
            field("kind", &QuickActionItem::kind),       field("value", &QuickActionItem::value),
        };
    }
    bool operator==(const QuickActionItem& other) const { return modelEqual(*this, other); }
};

// The label in the language asked for.
const std::string& title(const QuickActionItem& item, bool chinese);

// One application's set of buttons; JSON as for QuickActionItem.
struct CVAppContextPreset {
    std::string id;
    std::string name;
    std::string nameZh;
    std::string icon;
    // Bundle identifiers and Windows process names, compared without regard to letter case.
    std::vector<std::string> bundleIDs;
    std::vector<QuickActionItem> actions;

    static constexpr auto jsonFields() {
        return std::tuple{
            field("id", &CVAppContextPreset::id),
            field("name", &CVAppContextPreset::name),
            field("nameZh", &CVAppContextPreset::nameZh),
            field("icon", &CVAppContextPreset::icon),
            field("bundleIDs", &CVAppContextPreset::bundleIDs),
            field("actions", &CVAppContextPreset::actions),
        };
    }
    bool operator==(const CVAppContextPreset& other) const { return modelEqual(*this, other); }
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

}  // namespace tavlin

template <>
struct std::hash<tavlin::QuickActionItem> : tavlin::JSONModelHash<tavlin::QuickActionItem> {};

template <>
struct std::hash<tavlin::CVAppContextPreset> : tavlin::JSONModelHash<tavlin::CVAppContextPreset> {};
