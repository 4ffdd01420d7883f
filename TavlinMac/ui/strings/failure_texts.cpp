#include "TavlinMac/ui/strings/failure_texts.h"

#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

bool known(const std::string& key) {
    return LocalizationStore::table("en").contains(key);
}

}  // namespace

std::string failureText(std::string_view prefix, const ServiceActionResult& failure) {
    const auto& store = LocalizationStore::shared();
    const std::string& word = failure.shownWord();
    std::string key = std::string(prefix) + word;
    if (!known(key)) return store.format("common.failure.other", {word});
    if (!failure.detail && known(key + "_plain")) key += "_plain";
    return store.format(key, {failure.detail.value_or(std::string())});
}

std::string_view deskActionFailurePrefix(DeskAction action) {
    switch (action) {
        case DeskAction::cameraOn:
            return "privacy.camera_error.on.";
        case DeskAction::cameraOff:
            return "privacy.camera_error.off.";
        case DeskAction::micInstall:
            return "privacy.mic_error.install.";
        case DeskAction::micRemove:
            return "privacy.mic_error.remove.";
    }
    return "privacy.camera_error.on.";
}

std::string_view deskActionFailureTitleKey(DeskAction action) {
    switch (action) {
        case DeskAction::cameraOn:
            return "privacy.camera_error.on_title";
        case DeskAction::cameraOff:
            return "privacy.camera_error.off_title";
        case DeskAction::micInstall:
            return "privacy.mic_error.install_title";
        case DeskAction::micRemove:
            return "privacy.mic_error.remove_title";
    }
    return "privacy.camera_error.on_title";
}

std::string relaunchFailureText(const ServiceActionResult& failure) {
    return failureText(relaunchFailurePrefix, failure);
}

}  // namespace tavlin
