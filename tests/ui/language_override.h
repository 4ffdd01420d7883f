#pragma once

#include "TavlinMac/ui/localization_store.h"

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

}  // namespace tavlin
