#pragma once

#include <optional>
#include <string_view>

namespace tavlin {

// The main window's tabs; the raw values travel in tab requests.
enum class MainTab { connect, devices, privacy, settings };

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
    for (auto tab : {MainTab::connect, MainTab::devices, MainTab::privacy, MainTab::settings}) {
        if (rawValue(tab) == raw) return tab;
    }
    return std::nullopt;
}

}  // namespace tavlin
