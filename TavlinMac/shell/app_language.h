#pragma once

#include <optional>
#include <string_view>

namespace tavlin {

// The user-interface language choice.
enum class AppLanguage { system, en, zhHans };

constexpr std::string_view rawValue(AppLanguage language) {
    switch (language) {
        case AppLanguage::en:
            return "en";
        case AppLanguage::zhHans:
            return "zh-Hans";
        case AppLanguage::system:
            break;
    }
    return "system";
}

constexpr std::optional<AppLanguage> appLanguageFromRaw(std::string_view raw) {
    if (raw == "system") return AppLanguage::system;
    if (raw == "en") return AppLanguage::en;
    if (raw == "zh-Hans") return AppLanguage::zhHans;
    return std::nullopt;
}

}  // namespace tavlin
