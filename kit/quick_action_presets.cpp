#include "kit/quick_action_presets.h"

#include "base/strings.h"

namespace tavlin {

namespace {

// Trims white space and line breaks from both ends and lower-cases the rest.
std::string trimmedLowercase(std::string_view text) {
    return lowercased(trimmedText(text));
}

}  // namespace

QuickActionItem QuickActionItem::keyCombo(std::string id, std::string title, std::string titleZh,
                                          std::string icon, std::string combo) {
    return {std::move(id),   std::move(title),          std::move(titleZh),
            std::move(icon), QuickActionKind::keyCombo, std::move(combo)};
}

QuickActionItem QuickActionItem::systemAction(std::string id, std::string title, std::string titleZh,
                                              std::string icon, SystemActionKind action) {
    return {std::move(id),
            std::move(title),
            std::move(titleZh),
            std::move(icon),
            QuickActionKind::systemAction,
            std::string(rawValue(action))};
}

QuickActionItem QuickActionItem::openApp(std::string id, std::string title, std::string titleZh,
                                         std::string icon, std::string app) {
    return {std::move(id),   std::move(title),         std::move(titleZh),
            std::move(icon), QuickActionKind::openApp, std::move(app)};
}

QuickActionItem QuickActionItem::sheet(std::string id, std::string title, std::string titleZh,
                                       std::string icon, QuickActionSheet sheet) {
    return {std::move(id),   std::move(title),       std::move(titleZh),
            std::move(icon), QuickActionKind::sheet, std::string(rawValue(sheet))};
}

std::optional<QuickActionSheet> QuickActionItem::sheetValue() const {
    if (kind != QuickActionKind::sheet) return std::nullopt;
    return fromRaw<QuickActionSheet>(value);
}

std::optional<SystemActionKind> QuickActionItem::systemActionValue() const {
    if (kind != QuickActionKind::systemAction) return std::nullopt;
    return fromRaw<SystemActionKind>(value);
}

const std::string& title(const QuickActionItem& item, bool chinese) {
    return chinese ? item.titleZh : item.title;
}

const CVAppContextPreset& CVContextPresets::preset(std::optional<std::string_view> bundleID) {
    return preset(bundleID, all(), defaultPreset());
}

const CVAppContextPreset& CVContextPresets::preset(std::optional<std::string_view> bundleID,
                                                   const std::vector<CVAppContextPreset>& among,
                                                   const CVAppContextPreset& fallback) {
    if (!bundleID) return fallback;
    std::string text = trimmedLowercase(*bundleID);
    if (text.empty()) return fallback;
    // Windows hosts report process names such as "Code.exe".
    constexpr std::string_view exe = ".exe";
    if (text.ends_with(exe)) text.resize(text.size() - exe.size());

    for (const auto& p : among) {
        for (const auto& entry : p.bundleIDs) {
            if (trimmedLowercase(entry) == text) return p;
        }
    }
    // Helpers and variants of an application carry further dotted parts.
    for (const auto& p : among) {
        for (const auto& entry : p.bundleIDs) {
            const std::string lowered = trimmedLowercase(entry);
            if (text.size() > lowered.size() && text.starts_with(lowered) && text[lowered.size()] == '.')
                return p;
        }
    }
    return fallback;
}

const std::vector<QuickActionItem>& CVContextPresets::actions(std::optional<std::string_view> bundleID) {
    return preset(bundleID).actions;
}

}  // namespace tavlin
