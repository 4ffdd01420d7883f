#pragma once

#include <string>

#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

// Shows the interface in one language for the life of the object, then puts the previous one back.
struct LanguageOverride {
    explicit LanguageOverride(AppLanguage language) : previous(LocalizationStore::shared().language()) {
        LocalizationStore::shared().applyTemporaryOverride(language);
    }
    ~LanguageOverride() { LocalizationStore::shared().applyTemporaryOverride(previous); }
    LanguageOverride(const LanguageOverride&) = delete;
    LanguageOverride& operator=(const LanguageOverride&) = delete;
    AppLanguage previous;
};

struct English : LanguageOverride {
    English() : LanguageOverride(AppLanguage::en) {}
};

// The key's text in the language shown now.
inline std::string text(const char* key) {
    return LocalizationStore::shared().localized(key);
}

}  // namespace tavlin
