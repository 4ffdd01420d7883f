#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "base/guarded.h"
#include "platform/system_preferences.h"

namespace tavlin {

// Scripted preferences of a system that has the overview shortcuts. Records every write, sync and
// notification as a line ("SET domain key true", "SYNC domain", "NOTIFY name").
class FakeSystemPreferences final : public SystemPreferences {
  public:
    std::optional<PreferenceValue> appValue(const std::string& domain, const std::string& key) override;
    void setAppValue(const std::string& domain, const std::string& key,
                     const PreferenceValue& value) override;
    bool synchronize(const std::string& domain) override;
    void postDistributedNotification(const std::string& name) override;
    bool hasSystemShortcuts() const override;

    void put(const std::string& domain, const std::string& key, PreferenceValue value);
    void setSynchronizes(bool ok);
    void setSystemShortcuts(bool has);
    std::vector<std::string> lines() const;

  private:
    struct State {
        std::map<std::pair<std::string, std::string>, PreferenceValue> values;
        bool synchronizes = true;
        bool shortcuts = true;
        std::vector<std::string> lines;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
