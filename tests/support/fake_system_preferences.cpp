#include "tests/support/fake_system_preferences.h"

namespace tavlin {

namespace {

std::string describe(const PreferenceValue& value) {
    if (const bool* b = std::get_if<bool>(&value)) return *b ? "true" : "false";
    if (const double* d = std::get_if<double>(&value)) return std::to_string(*d);
    return "\"" + std::get<std::string>(value) + "\"";
}

}  // namespace

std::optional<PreferenceValue> FakeSystemPreferences::appValue(const std::string& domain,
                                                               const std::string& key) {
    return state_.withLock([&](const State& s) -> std::optional<PreferenceValue> {
        auto it = s.values.find({domain, key});
        if (it == s.values.end()) return std::nullopt;
        return it->second;
    });
}

void FakeSystemPreferences::setAppValue(const std::string& domain, const std::string& key,
                                        const PreferenceValue& value) {
    state_.withLock([&](State& s) {
        s.values[{domain, key}] = value;
        s.lines.push_back("SET " + domain + " " + key + " " + describe(value));
    });
}

bool FakeSystemPreferences::synchronize(const std::string& domain) {
    return state_.withLock([&](State& s) {
        s.lines.push_back("SYNC " + domain);
        return s.synchronizes;
    });
}

void FakeSystemPreferences::postDistributedNotification(const std::string& name) {
    state_.withLock([&](State& s) { s.lines.push_back("NOTIFY " + name); });
}

bool FakeSystemPreferences::hasSystemShortcuts() const {
    return state_.withLock([](const State& s) { return s.shortcuts; });
}

void FakeSystemPreferences::put(const std::string& domain, const std::string& key, PreferenceValue value) {
    state_.withLock([&](State& s) { s.values[{domain, key}] = std::move(value); });
}

void FakeSystemPreferences::setSynchronizes(bool ok) {
    state_.withLock([&](State& s) { s.synchronizes = ok; });
}

void FakeSystemPreferences::setSystemShortcuts(bool has) {
    state_.withLock([&](State& s) { s.shortcuts = has; });
}

std::vector<std::string> FakeSystemPreferences::lines() const {
    return state_.withLock([](const State& s) { return s.lines; });
}

}  // namespace tavlin
