#pragma once

#include <optional>
#include <string>

#include "TavlinMac/shell/app_language.h"

namespace tavlin {

// The texts of the user interface by key. Until the string tables exist a key stands for itself,
// except "app.name", which is the track's display name in the resolved language.
class LocalizationStore {
  public:
    static LocalizationStore& shared();

    std::string localized(const std::string& key) const;
    AppLanguage language() const { return language_; }
    // Changes the language for this run only; nothing is saved.
    void applyTemporaryOverride(AppLanguage language) { language_ = language; }

  private:
    AppLanguage language_ = AppLanguage::system;
};

}  // namespace tavlin
