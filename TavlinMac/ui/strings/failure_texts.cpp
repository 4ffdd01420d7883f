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
    std::string key = std::string(prefix) + failure.message;
    if (!known(key)) return store.format("common.failure.other", {failure.message});
    if (!failure.detail && known(key + "_plain")) key += "_plain";
    return store.format(key, {failure.detail.value_or(std::string())});
}

std::string relaunchFailureText(const ServiceActionResult& failure) {
    return failureText(relaunchFailurePrefix, failure);
}

}  // namespace tavlin
