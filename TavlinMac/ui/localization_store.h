#pragma once

#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/app_language.h"
#include "TavlinMac/shell/published.h"

namespace tavlin {

// The texts of the user interface by key, in the resolved language. Keys without a text stand for
// themselves; "app.name" is the track's display name in the resolved language. Main thread.
class LocalizationStore {
  public:
    static LocalizationStore& shared();

    std::string localized(const std::string& key) const;
    // The key's text used as a format: each "%@" takes the next argument, in order.
    std::string staticFormat(const std::string& key, const std::vector<std::string>& arguments) const;

    AppLanguage language() const { return language_(); }
    // Observed by the menu and the window, which re-title themselves on a change.
    const Published<AppLanguage>& languagePublished() const { return language_; }
    // Changes the language for this run only; nothing is saved.
    void applyTemporaryOverride(AppLanguage language) { language_.set(language); }
    // The language `system` stands for here: Chinese when the locale asks for it, else English.
    AppLanguage resolvedLanguage() const;

  private:
    Published<AppLanguage> language_{AppLanguage::system};
};

}  // namespace tavlin
