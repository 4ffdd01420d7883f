#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "base/guarded.h"
#include "platform/keyboard_layout.h"

namespace tavlin {

// Scripted keyboard layout: what each key types at each shift level, the layout's name and the input
// method flag. Counts the character queries (a scan is one query per key and level) and fires the
// change callback on demand.
class FakeKeyboardLayout final : public KeyboardLayout {
  public:
    using Keys = std::map<std::pair<uint16_t, bool>, char16_t>;

    FakeKeyboardLayout(std::string layoutID, Keys keys);
    // The US and German (QWERTZ) letters, digits and punctuation at their key positions.
    static Keys usKeys();
    static Keys germanKeys();

    bool available() const override;
    std::string layoutID() override;
    bool isInputMethodActive() override;
    std::optional<char16_t> character(uint16_t virtualKey, bool shifted) override;
    void setOnChange(ChangeCallback callback) override;

    void setLayout(std::string layoutID, Keys keys);
    void setAvailable(bool available);
    void setInputMethodActive(bool active);
    // Calls the change callback, as the platform does after the user picked another layout.
    void fireChange();
    bool hasChangeCallback() const;
    int characterQueries() const;

  private:
    struct State {
        std::string layoutID;
        Keys keys;
        bool available = true;
        bool inputMethod = false;
        int characterQueries = 0;
        ChangeCallback onChange;
    };
    Guarded<State> state_;
};

}  // namespace tavlin
