#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/services/clipboard_service.h"
#include "base/serial_queue.h"

namespace tavlin {

namespace {

constexpr double clipboardWriteTimeout = 1.5;
// Lets the pasteboard settle before the application reads it.
constexpr double pasteDelay = 0.010;

}  // namespace

void InjectionEngineCore::keyComboSync(const std::string& spec, int repeatCount) {
    // From the key lane itself the queue runs the job inline instead of waiting on itself.
    keyQueue_->sync([&] { hooks_.keys->keyCombo(spec, repeatCount); });
}

bool InjectionEngineCore::paste() {
    // Without a way to post events the keystroke would reach nobody.
    if (!poster_ || !poster_->available()) return false;
    keyComboSync("cmd+v", 1);
    return true;
}

void InjectionEngineCore::typeText(std::string text, std::shared_ptr<ClipboardService> clipboard,
                                   std::string senderID) {
    if (text.empty()) return;
    if (sessionSecurityState().isRestricted() || !clipboard) {
        typeDelta(0, std::move(text), false, std::move(senderID));
        return;
    }
    std::shared_ptr<TypedText> typed = liveTexts_.admit(std::move(senderID), text);
    keyQueue_->async(
        [this, typed = std::move(typed), text = std::move(text), clipboard = std::move(clipboard)] {
            liveTexts_.type(typed, [&] {
                // The clipboard keeps the text afterwards; what it held before is not put back.
                if (clipboard->writeString(text, clipboardWriteTimeout)) {
                    clock_->sleep(pasteDelay);
                    // A stop during the write leaves the text unpasted.
                    if (!typed->stopped()) {
                        hooks_.keys->postKeyCombo("cmd+v", 1);
                        typed->noteAllHanded();
                    }
                } else {
                    hooks_.keys->typeDelta(0, text, false);
                }
            });
        });
}

bool InjectionEngineCore::isKeyTypeable(uint32_t scalar) {
    return layoutResolver_->isKeyTypeable(scalar);
}

}  // namespace tavlin
