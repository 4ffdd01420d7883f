#pragma once

#include <filesystem>
#include <memory>
#include <mutex>

#include "platform/user_defaults.h"

class QSettings;

namespace tavlin {

// User defaults in an INI file read and written through QSettings. Each value is stored with its
// kind, so a Bool stays a Bool across processes.
class QSettingsUserDefaults final : public UserDefaults {
  public:
    // The file of this application's settings: $XDG_CONFIG_HOME (else ~/.config)/Tavlin/<name>.conf.
    static std::filesystem::path defaultFile(const std::string& name);

    explicit QSettingsUserDefaults(const std::filesystem::path& file);
    ~QSettingsUserDefaults() override;

    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    void synchronize() override;

  private:
    mutable std::mutex mutex_;
    std::unique_ptr<QSettings> settings_;
};

}  // namespace tavlin
