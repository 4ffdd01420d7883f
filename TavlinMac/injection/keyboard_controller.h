#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "TavlinMac/injection/key_output.h"
#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "TavlinMac/injection/live_texts.h"
#include "TavlinMac/services/app_behavior_profile.h"
#include "TavlinMac/services/engine_hooks.h"

namespace tavlin {

class InjectionEngineCore;

// The engine's keyboard: key combinations and the action words among them, and typing. Everything but
// construction runs on the key lane, one job at a time; the pauses are sleeps of the engine's clock.
class KeyboardController final : public KeyHandler {
  public:
    static constexpr int maxBackspaces = 500;
    static constexpr int backspaceBatch = 40;

    KeyboardController(InjectionEngineCore& engine, std::shared_ptr<KeyboardLayoutResolver> resolver);

    void keyCombo(const std::string& spec, int repeatCount) override { performKeyCombo(spec, repeatCount); }
    void typeDelta(int backspaces, const std::string& text, bool pressReturn) override {
        performTypeDelta(backspaces, text, pressReturn);
    }
    void postKeyCombo(const std::string& spec, int repeatCount) override;
    void releaseAppSwitcher() override;
    void releaseAppSwitcherIfHeld() override;

    // An action word, else the keys of the spec, or of its Linux counterpart.
    void performKeyCombo(const std::string& spec, int repeatCount);
    // Runs the action of `spec` when it is an action word; false when it is none.
    bool handlePseudoSpec(const std::string& spec, int repeatCount);

    // Backspaces (at most 500), then the text, then Return when asked. Stops between two steps once
    // the engine's running text is stopped.
    void performTypeDelta(int backspaces, std::string_view text, bool pressReturn);

    // The producers: keys of the current layout (a character no key types without another modifier
    // than Shift is handed over as text), Unicode events line by line with the newline key between
    // lines (one text for the poster), Unicode events alone, the newline key.
    void typeByKeyCodes(std::string_view text);
    void typeUnicodeLines(std::string_view text, NewlineBehavior newline);
    void typeUnicode(std::string_view text);
    void pressNewline(NewlineBehavior newline);

    KeyOutput& output() { return output_; }

  private:
    // A key down carrying the text, and its key up.
    void postText(std::string text);
    // While secure input is on: characters with a key are typed by key code, the rest as Unicode,
    // in the order of the text.
    void typeMixed(std::string_view text, NewlineBehavior newline);
    // The newline key the front application wants.
    NewlineBehavior frontNewlineBehavior();
    // Whether the front application is a terminal.
    bool frontIsTerminal();
    // The text being typed was stopped: nothing more of it goes out.
    bool stopped() const { return text_ && text_->stopped(); }
    void noteHanded(std::size_t characters);
    // Ends the poster's bracket, counting what it dropped.
    void endPosterText();

    InjectionEngineCore& engine_;
    KeyOutput output_;
    // The engine's running text while performTypeDelta runs; none outside.
    std::shared_ptr<TypedText> text_;
};

}  // namespace tavlin
