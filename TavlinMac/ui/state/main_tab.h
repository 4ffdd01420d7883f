#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace tavlin {

// The main window's tabs; the raw values travel in tab requests.
enum class MainTab { connect, devices, privacy, settings };

// Every tab, in the sidebar's order.
inline constexpr std::array<MainTab, 4> allMainTabs = {MainTab::connect, MainTab::devices, MainTab::privacy,
                                                       MainTab::settings};

constexpr std::string_view rawValue(MainTab tab) {
    switch (tab) {
        case MainTab::devices:
            return "devices";
        case MainTab::privacy:
            return "privacy";
        case MainTab::settings:
            return "settings";
        case MainTab::connect:
            break;
    }
    return "connect";
}

constexpr std::optional<MainTab> mainTabFromRaw(std::string_view raw) {
    for (auto tab : allMainTabs) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

// The sidebar's title key and symbol of a tab.
constexpr std::string_view titleKey(MainTab tab) {
    switch (tab) {
        case MainTab::devices:
            return "nav.devices";
        case MainTab::privacy:
            return "nav.privacy";
        case MainTab::settings:
            return "nav.settings";
        case MainTab::connect:
            break;
    }
    return "nav.connect";
}

constexpr std::string_view symbolName(MainTab tab) {
    switch (tab) {
        case MainTab::devices:
            return "iphone";
        case MainTab::privacy:
            return "checkmark.shield";
        case MainTab::settings:
            return "gearshape";
        case MainTab::connect:
            break;
    }
    return "qrcode";
}

}  // namespace tavlin
