#include "TavlinMac/injection/keyboard_controller.h"

#include <algorithm>
#include <functional>
#include <unordered_map>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/injection/shortcut_counterparts.h"
#include "base/strings.h"
#include "kit/text_diff_unicode.h"
#include "kit/unicode_text.h"

namespace tavlin {

namespace {

constexpr uint16_t backspaceKey = 51;
constexpr uint16_t returnKey = 36;
constexpr uint16_t shiftKey = 56;

constexpr uint32_t restrictedPause = 10'000;
constexpr uint32_t normalPause = 6'000;
constexpr uint32_t batchPause = 6'000;
constexpr uint32_t returnTapPause = 7'000;
constexpr uint32_t newlinePause = 6'000;
constexpr uint32_t unicodeChunkPause = 2'000;
constexpr std::size_t unicodeChunkUnits = 4;

constexpr std::string_view focusPrefix = "winrail:focus:";
constexpr std::string_view closePrefix = "winrail:close:";

using PseudoAction = std::function<void(const EngineHooks&, int repeatCount)>;

int clampedSteps(int repeatCount) {
    return std::clamp(repeatCount, 1, 8);
}

const std::unordered_map<std::string_view, PseudoAction>& pseudoActions() {
    static const std::unordered_map<std::string_view, PseudoAction> table = [] {
        std::unordered_map<std::string_view, PseudoAction> t;
        t["zoom:in"] = [](const EngineHooks& h, int n) { h.keyActions->performZoom(true, n); };
        t["zoom:out"] = [](const EngineHooks& h, int n) { h.keyActions->performZoom(false, n); };
        t["swipe:prev"] = [](const EngineHooks& h, int) { h.keyActions->performHorizontalNav(true); };
        t["swipe:next"] = [](const EngineHooks& h, int) { h.keyActions->performHorizontalNav(false); };
        t["winrail:next"] = [](const EngineHooks& h, int n) {
            h.windowRail->stepWindowRail(clampedSteps(n));
        };
        t["winrail:prev"] = [](const EngineHooks& h, int n) {
            h.windowRail->stepWindowRail(-clampedSteps(n));
        };
        t["appswitch:quicknext"] = [](const EngineHooks& h, int) { h.keyActions->quickAppSwitch(true); };
        t["appswitch:quickprev"] = [](const EngineHooks& h, int) { h.keyActions->quickAppSwitch(false); };
        t["appswitch:next"] = [](const EngineHooks& h, int n) {
            h.keyActions->holdAppSwitch(true, clampedSteps(n));
        };
        t["appswitch:prev"] = [](const EngineHooks& h, int n) {
            h.keyActions->holdAppSwitch(false, clampedSteps(n));
        };
        t["appswitch:end"] = [](const EngineHooks& h, int) { h.keyActions->releaseAppSwitcher(); };
        t["appswitch:cancel"] = [](const EngineHooks& h, int) { h.keyActions->cancelAppSwitch(); };
        const auto media = [](int keyType) {
            return [keyType](const EngineHooks& h, int n) { h.keyActions->postMediaKey(keyType, n); };
        };
        t["media_play_pause"] = media(16);
        t["media_play"] = media(16);
        t["media_pause"] = media(16);
        t["media_next"] = media(17);
        t["media_prev"] = media(18);
        t["media_previous"] = media(18);
        return t;
    }();
    return table;
}

// The stroke of a layout's own map; of the US table only the control keys, which sit at the same
// place on every layout.
std::optional<KeyStroke> strokeOnLayout(const CharacterMap& layout, uint32_t scalar) {
    if (const auto it = layout.find(scalar); it != layout.end()) return it->second;
    for (const auto& [control, stroke] : controlKeyStrokes())
        if (control == scalar) return stroke;
    return std::nullopt;
}

bool allKeyTypeable(KeyboardLayoutResolver& resolver, std::string_view character) {
    const std::vector<uint32_t> scalars = unicodeScalars(character);
    return std::all_of(scalars.begin(), scalars.end(),
                       [&](uint32_t scalar) { return resolver.isKeyTypeable(scalar); });
}

}  // namespace

KeyboardController::KeyboardController(InjectionEngineCore& engine,
                                       std::shared_ptr<KeyboardLayoutResolver> resolver)
    : engine_(engine), output_(engine.poster(), engine.clock(), std::move(resolver)) {}

void KeyboardController::postKeyCombo(const std::string& spec, int repeatCount) {
    output_.postKeyCombo(spec, repeatCount);
}

void KeyboardController::releaseAppSwitcher() {
    engine_.hooks().keyActions->releaseAppSwitcher();
}

void KeyboardController::releaseAppSwitcherIfHeld() {
    // The switcher's own release does nothing when none is held.
    engine_.hooks().keyActions->releaseAppSwitcher();
}

void KeyboardController::performKeyCombo(const std::string& spec, int repeatCount) {
    if (handlePseudoSpec(spec, repeatCount)) return;
    output_.postKeyCombo(shortcutForLinux(spec, [this] { return frontIsTerminal(); }), repeatCount);
}

bool KeyboardController::handlePseudoSpec(const std::string& spec, int repeatCount) {
    const EngineHooks& hooks = engine_.hooks();
    // The item ids after the two prefixes are the rail's own; the prefixes match exactly.
    if (spec.starts_with(focusPrefix)) {
        hooks.windowRail->focusRailItem(spec.substr(focusPrefix.size()));
        return true;
    }
    if (spec.starts_with(closePrefix)) {
        const std::string_view item = trimmedText(std::string_view(spec).substr(closePrefix.size()));
        if (!item.empty()) hooks.windowRail->closeRailItem(std::string(item));
        return true;
    }
    const auto& actions = pseudoActions();
    const auto action = actions.find(lowercased(spec));
    if (action == actions.end()) return false;
    action->second(hooks, repeatCount);
    return true;
}

void KeyboardController::performTypeDelta(int backspaces, std::string_view text, bool pressReturn) {
    text_ = engine_.liveTexts().running();
    const SessionSecurityState session = engine_.sessionSecurityState();
    const uint32_t pause = session.isRestricted() ? restrictedPause : normalPause;

    for (int left = std::min(backspaces, maxBackspaces); left > 0 && !stopped();) {
        const int batch = std::min(left, backspaceBatch);
        output_.tapKey(backspaceKey, batch, pause);
        left -= batch;
        if (left > 0) output_.sleepMicroseconds(batchPause);
    }

    if (!text.empty() && !stopped()) {
        if (session.isPreLogin || session.isScreenLocked) {
            typeByKeyCodes(text);
        } else if (!session.isSecureInputActive) {
            typeUnicodeLines(text, frontNewlineBehavior());
        } else {
            typeMixed(text, frontNewlineBehavior());
        }
    }

    if (pressReturn && !stopped()) output_.tapKey(returnKey, 1, returnTapPause);
    text_.reset();
}

void KeyboardController::noteHanded(std::size_t characters) {
    if (text_) text_->noteHanded(characters);
}

void KeyboardController::endPosterText() {
    const std::size_t dropped = output_.poster().endText();
    if (text_) text_->notePosterDropped(dropped);
}

bool KeyboardController::frontIsTerminal() {
    const std::optional<RunningApplication> front = engine_.workspace()->frontmostApplication();
    if (!front) return false;
    return AppCompatibilityEngine::profile(front->identifier, front->name, "", false).isTerminalEmulator;
}

NewlineBehavior KeyboardController::frontNewlineBehavior() {
    std::string identifier, name, title;
    if (const std::optional<RunningApplication> front = engine_.workspace()->frontmostApplication()) {
        identifier = front->identifier;
        name = front->name;
        title = engine_.hooks().keyActions->frontWindowTitle(front->pid).value_or("");
    }
    return AppCompatibilityEngine::profile(identifier, name, title, false).newline;
}

void KeyboardController::typeMixed(std::string_view text, NewlineBehavior newline) {
    KeyboardLayoutResolver& resolver = output_.resolver();
    const std::string unified = unifiedLineBreaks(text);
    std::string keyRun, unicodeRun;
    const auto flushKeys = [&] {
        if (keyRun.empty()) return;
        typeByKeyCodes(keyRun);
        keyRun.clear();
    };
    const auto flushUnicode = [&] {
        if (unicodeRun.empty()) return;
        typeUnicodeLines(unicodeRun, newline);
        unicodeRun.clear();
    };
    for (std::string_view character : graphemeClusters(unified)) {
        if (stopped()) return;
        if (character == "\n") {
            flushKeys();
            flushUnicode();
            if (stopped()) return;
            pressNewline(newline);
        } else if (allKeyTypeable(resolver, character)) {
            flushUnicode();
            keyRun.append(character);
        } else {
            flushKeys();
            unicodeRun.append(character);
        }
    }
    flushKeys();
    flushUnicode();
}

void KeyboardController::typeByKeyCodes(std::string_view text) {
    const KeyboardLayoutResolver::LayoutMap layout = output_.resolver().currentMap();
    // The US table stands in only where no layout could be read: on a layout of its own, the US place
    // of a character the layout puts elsewhere types another one.
    const bool ownLayout = layout.chars.get() != KeyboardLayoutResolver::usTable().get();
    for (uint32_t scalar : unicodeScalars(replacedAll(text, "\r\n", "\n"))) {
        if (stopped()) return;
        noteHanded(1);
        const std::optional<KeyStroke> stroke =
            ownLayout ? strokeOnLayout(*layout.chars, scalar) : lookUpStroke(*layout.chars, scalar);
        if (!stroke) {
            // No key types it without modifiers other than Shift (another level, a dead key, or none
            // at all): the platform types the character itself, as it types Unicode text.
            std::string character;
            appendUTF8(character, scalar);
            // A text of its own, so that what a stop drops of it is told.
            output_.poster().beginText(character);
            postText(character);
            endPosterText();
            output_.sleepMicroseconds(9000);
            continue;
        }
        if (!stroke->shift) {
            output_.postKey(stroke->keyCode, true, 0);
            output_.sleepMicroseconds(2000);
            output_.postKey(stroke->keyCode, false, 0);
            output_.sleepMicroseconds(9000);
            continue;
        }
        output_.postModifierEvent(shiftKey, EventFlags::shift, true);
        output_.sleepMicroseconds(3000);
        output_.postKey(stroke->keyCode, true, EventFlags::shift);
        output_.sleepMicroseconds(3000);
        output_.postKey(stroke->keyCode, false, EventFlags::shift);
        output_.sleepMicroseconds(3000);
        output_.postModifierEvent(shiftKey, 0, false);
        output_.sleepMicroseconds(9000);
    }
}

void KeyboardController::typeUnicodeLines(std::string_view text, NewlineBehavior newline) {
    const std::vector<std::string> lines = splitLines(text);
    if (lines.empty() || stopped()) return;
    // One text for the poster, newlines included: what it lets go of for a text (Caps Lock, held
    // modifiers) it lets go of once.
    output_.poster().beginText(std::string(text));
    for (std::size_t i = 0; i < lines.size() && !stopped(); ++i) {
        if (!lines[i].empty()) typeUnicode(lines[i]);
        if (i + 1 < lines.size() && !stopped()) pressNewline(newline);
    }
    endPosterText();
}

void KeyboardController::typeUnicode(std::string_view text) {
    const std::u16string units = utf16Units(text);
    for (std::size_t start = 0; start < units.size();) {
        std::size_t end = std::min(start + unicodeChunkUnits, units.size());
        // A surrogate pair stays in one chunk.
        const char16_t last = units[end - 1];
        if (end < units.size() && last >= 0xD800 && last <= 0xDBFF && end - start > 1) --end;
        if (start > 0) output_.sleepMicroseconds(unicodeChunkPause);
        if (stopped()) return;
        std::string chunk = utf8FromUTF16(std::u16string_view(units).substr(start, end - start));
        noteHanded(unicodeScalars(chunk).size());
        postText(std::move(chunk));
        start = end;
    }
}

void KeyboardController::postText(std::string text) {
    KeyEvent down;
    down.type = EventType::keyDown;
    down.keyCode = 0;
    down.flags = 0;
    down.unicodeText = std::move(text);
    output_.poster().post(down);
    KeyEvent up;
    up.type = EventType::keyUp;
    up.keyCode = 0;
    up.flags = 0;
    output_.poster().post(up);
}

void KeyboardController::pressNewline(NewlineBehavior newline) {
    switch (newline) {
        case NewlineBehavior::shiftReturn:
            output_.postCombo(returnKey, {"shift"});
            break;
        case NewlineBehavior::optionReturn:
            output_.postCombo(returnKey, {"opt"});
            break;
        case NewlineBehavior::plainReturn:
            output_.tapKey(returnKey, 1, 0);
            break;
    }
    noteHanded(1);
    output_.sleepMicroseconds(newlinePause);
}

}  // namespace tavlin
