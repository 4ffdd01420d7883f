#include "TavlinMac/ui/localization_store.h"

#include "kit/track_config.h"

namespace tavlin {

LocalizationStore& LocalizationStore::shared() {
    static LocalizationStore store;
    return store;
}

std::string LocalizationStore::localized(const std::string& key) const {
    if (key == "app.name") {
        const auto track = TLTrackConfig::current();
        return language_ == AppLanguage::zhHans ? track.displayNameZh : track.displayNameEn;
    }
    return key;
}

}  // namespace tavlin
