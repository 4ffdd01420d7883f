#pragma once

#include <optional>
#include <string>
#include <variant>

namespace tavlin {

// A value kept in the system's per-application preferences.
using PreferenceValue = std::variant<bool, double, std::string>;

// The system's own per-application preferences and the announcements that make the system re-read
// them, plus what the system's keyboard offers. Any thread.
class SystemPreferences {
  public:
    virtual ~SystemPreferences() = default;

    // The value of `key` in `domain` for the current user; absent when unset or the domain is unknown.
    virtual std::optional<PreferenceValue> appValue(const std::string& domain, const std::string& key) = 0;
    virtual void setAppValue(const std::string& domain, const std::string& key,
                             const PreferenceValue& value) = 0;
    // Writes the domain's pending changes out; false when they could not be stored.
    virtual bool synchronize(const std::string& domain) = 0;
    // Tells every process of the session that `name` happened.
    virtual void postDistributedNotification(const std::string& name) = 0;

    // Whether the system itself answers the overview, desktop and space shortcuts ("ctrl+up",
    // "ctrl+down", "f11", "ctrl+left", "ctrl+right", "cmd+tab"). Where it does not, those keys mean
    // something else to the applications and must not be posted for these purposes.
    virtual bool hasSystemShortcuts() const = 0;
};

// The preferences of a desktop that keeps none of these domains: nothing is read, nothing is stored,
// nothing is announced, and the system has none of those shortcuts.
class DesktopSystemPreferences final : public SystemPreferences {
  public:
    std::optional<PreferenceValue> appValue(const std::string&, const std::string&) override {
        return std::nullopt;
    }
    void setAppValue(const std::string&, const std::string&, const PreferenceValue&) override {}
    bool synchronize(const std::string&) override { return false; }
    void postDistributedNotification(const std::string&) override {}
    bool hasSystemShortcuts() const override { return false; }
};

}  // namespace tavlin
