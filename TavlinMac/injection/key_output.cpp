#include "TavlinMac/injection/key_output.h"

#include <algorithm>

namespace tavlin {

namespace {

constexpr uint32_t modifierPressPause = 4000;
constexpr uint32_t keyPause = 4000;
constexpr uint32_t modifierReleasePause = 3000;
constexpr uint32_t repeatPause = 6000;
constexpr int maxRepeats = 60;
constexpr uint16_t tabKey = 48;

bool isFunctionOrNavigationKey(uint16_t keyCode) {
    return keyCode >= 96 && keyCode <= 126;
}

}  // namespace

KeyOutput::KeyOutput(std::shared_ptr<EventPoster> poster, std::shared_ptr<Clock> clock,
                     std::shared_ptr<KeyboardLayoutResolver> resolver)
    : poster_(std::move(poster)), clock_(std::move(clock)), resolver_(std::move(resolver)) {}

uint64_t KeyOutput::ownFlags(uint16_t keyCode) {
    if (!isFunctionOrNavigationKey(keyCode)) return 0;
    return keyCode >= 123 ? secondaryFnFlag | numericPadFlag : secondaryFnFlag;
}

void KeyOutput::sleepMicroseconds(uint32_t microseconds) {
    clock_->sleep(microseconds / 1e6);
}

void KeyOutput::postKey(uint16_t keyCode, bool down, uint64_t flags) {
    KeyEvent event;
    event.type = down ? EventType::keyDown : EventType::keyUp;
    event.keyCode = keyCode;
    event.flags = flags;
    event.tap = EventTap::hid;
    poster_->post(event);
}

void KeyOutput::postModifierEvent(uint16_t keyCode, uint64_t flags, bool /*down*/) {
    // A modifier change is told by its flags alone: the key is held when its mask is set.
    KeyEvent event;
    event.type = EventType::flagsChanged;
    event.keyCode = keyCode;
    event.flags = flags;
    event.tap = EventTap::hid;
    poster_->post(event);
}

void KeyOutput::postCombo(uint16_t keyCode, const std::vector<std::string>& modifiers) {
    const auto& codes = modifierKeyCodes();
    const auto& masks = modifierFlags();
    uint64_t flags = 0;
    for (const std::string& name : modifiers) {
        const auto code = codes.find(name);
        const auto mask = masks.find(name);
        if (code == codes.end() || mask == masks.end()) continue;
        flags |= mask->second;
        postModifierEvent(code->second, flags, true);
        sleepMicroseconds(modifierPressPause);
    }
    const uint64_t keyFlags = (ownFlags(keyCode) & ~EventFlags::modifierMask) | flags;
    const auto releaseModifiers = [&] {
        for (auto name = modifiers.rbegin(); name != modifiers.rend(); ++name) {
            const auto code = codes.find(*name);
            if (code == codes.end()) continue;
            if (const auto mask = masks.find(*name); mask != masks.end()) flags &= ~mask->second;
            postModifierEvent(code->second, flags, false);
            sleepMicroseconds(modifierReleasePause);
        }
    };
    postKey(keyCode, true, keyFlags);
    sleepMicroseconds(keyPause);
    // A window switcher commits when its modifier goes up. An X window manager reads the Tab press
    // from a key grab that ends with the Tab release; a modifier released after that can reach the
    // client before the manager has grabbed the keyboard for itself, and the switch never commits.
    // With the modifiers released while Tab is down, the release reaches the switcher however late.
    const bool switcherKey = keyCode == tabKey;
    if (switcherKey) releaseModifiers();
    postKey(keyCode, false, switcherKey ? ownFlags(keyCode) & ~EventFlags::modifierMask : keyFlags);
    sleepMicroseconds(keyPause);
    if (!switcherKey) releaseModifiers();
}

void KeyOutput::tapKey(uint16_t keyCode, int count, uint32_t pauseMicroseconds) {
    const uint64_t flags = ownFlags(keyCode) & ~EventFlags::modifierMask;
    for (int tap = 0; tap < count; ++tap) {
        if (tap > 0 && pauseMicroseconds != 0) sleepMicroseconds(pauseMicroseconds);
        postKey(keyCode, true, flags);
        postKey(keyCode, false, flags);
    }
}

void KeyOutput::postKeyCombo(std::string_view spec, int repeatCount) {
    const std::optional<ParsedShortcut> parsed = parseShortcutSpec(spec, *resolver_->currentMap().chars);
    if (!parsed) return;
    const int taps = std::clamp(repeatCount, 1, maxRepeats);
    for (int tap = 0; tap < taps; ++tap) {
        if (tap > 0) sleepMicroseconds(repeatPause);
        if (parsed->modifiers.empty()) {
            tapKey(parsed->key.keyCode, 1, 0);
        } else {
            postCombo(parsed->key.keyCode, parsed->modifiers);
        }
    }
}

}  // namespace tavlin
