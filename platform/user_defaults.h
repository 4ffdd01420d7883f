#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

namespace tavlin {

// One stored setting. The kind is part of the value: a Bool written is a Bool read back, so a
// reader can tell a Bool setting from a text or number stored under the same key.
using DefaultsValue = std::variant<bool, int64_t, double, std::string>;

// The application's persistent settings, keyed by name.
class UserDefaults {
  public:
    virtual ~UserDefaults() = default;

    // The stored value with its kind; none when the key was never written (or was removed).
    virtual std::optional<DefaultsValue> object(const std::string& key) const = 0;
    virtual void set(const std::string& key, DefaultsValue value) = 0;
    virtual void remove(const std::string& key) = 0;
    // Writes pending changes to disk now.
    virtual void synchronize() = 0;

    // The stored integer; 0 when missing or not a number (a whole double counts).
    int64_t integer(const std::string& key) const;
    // The stored text; none when missing or of another kind.
    std::optional<std::string> string(const std::string& key) const;
    // The stored Bool; none when missing or of another kind.
    std::optional<bool> boolean(const std::string& key) const;

    void setBool(const std::string& key, bool value) { set(key, DefaultsValue(value)); }
    void setInteger(const std::string& key, int64_t value) { set(key, DefaultsValue(value)); }
    void setString(const std::string& key, std::string value) { set(key, DefaultsValue(std::move(value))); }
};

// Settings kept in memory only: for processes that must not touch the user's files.
class MemoryUserDefaults final : public UserDefaults {
  public:
    std::optional<DefaultsValue> object(const std::string& key) const override;
    void set(const std::string& key, DefaultsValue value) override;
    void remove(const std::string& key) override;
    void synchronize() override {}

  private:
    mutable std::mutex mutex_;
    std::map<std::string, DefaultsValue> values_;
};

// Text form of a value that keeps its kind ("b:true", "i:42", "d:0.5", "s:text"), and back; a text
// without a known kind prefix reads as none.
std::string encodeDefaultsValue(const DefaultsValue& value);
std::optional<DefaultsValue> decodeDefaultsValue(const std::string& text);

}  // namespace tavlin
