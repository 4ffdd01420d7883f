#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "TavlinMac/transport/server/services/clipboard_service.h"
#include "base/serial_queue.h"

namespace tavlin {

namespace {

constexpr double clipboardWriteTimeout = 1.5;
// Lets the pasteboard settle before the application reads it.
constexpr double pasteDelay = 0.010;

}  // namespace

void InjectionEngine::keyComboSync(const std::string& spec, int repeatCount) {
    // From the key lane itself the queue runs the job inline instead of waiting on itself.
    keyQueue_->sync([&] { hooks_.keys->keyCombo(spec, repeatCount); });
}

bool InjectionEngine::paste() {
    // Without a way to post events the keystroke would reach nobody.
    if (!poster_ || !poster_->available()) return false;
    keyComboSync("cmd+v", 1);
    return true;
}

void InjectionEngine::typeText(std::string text, std::shared_ptr<ClipboardService> clipboard) {
    if (text.empty()) return;
    if (sessionSecurityState().isRestricted() || !clipboard) {
        typeDelta(0, std::move(text), false);
        return;
    }
    keyQueue_->async([this, text = std::move(text), clipboard = std::move(clipboard)] {
        // The clipboard keeps the text afterwards; what it held before is not put back.
        if (clipboard->writeString(text, clipboardWriteTimeout)) {
            clock_->sleep(pasteDelay);
            hooks_.keys->postKeyCombo("cmd+v", 1);
        } else {
            hooks_.keys->typeDelta(0, text, false);
        }
    });
}

bool InjectionEngine::isKeyTypeable(uint32_t scalar) {
    return layoutResolver_->isKeyTypeable(scalar);
}

}  // namespace tavlin
