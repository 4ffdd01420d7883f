#include "TavlinMac/ui/state/pairing_link_copier.h"

#include <QApplication>
#include <algorithm>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "platform/pasteboard.h"

namespace tavlin {

PairingLinkCopier::PairingLinkCopier(const MacAppCoordinator& coordinator,
                                     std::shared_ptr<Pasteboard> pasteboard, std::function<void()> beep)
    : coordinator_(coordinator), pasteboard_(std::move(pasteboard)), beep_(std::move(beep)) {
    if (!beep_) beep_ = [] { QApplication::beep(); };
    // A new link means the copied code was replaced (or withdrawn when the service stopped).
    linkChanges_ = Subscription(followChanges(
        coordinator_.state().pairURI, [this](const std::optional<std::string>& uri) {
            if (!copied_ || uri == copied_) return;
            if (expiry_) expiry_->cancel();
            clearIfStillOurs();
        }));
}

PairingLinkCopier::~PairingLinkCopier() {
    if (expiry_) expiry_->cancel();
}

bool PairingLinkCopier::copy() {
    const auto& link = coordinator_.state().pairURI();
    if (!link || link->empty() || !pasteboard_) {
        beep_();
        return false;
    }
    // One write, so the hint never travels without the link or the link without the hint.
    const PasteboardItem item{{std::string(pasteboard_type::text), *link}, {secretHintType, secretHint}};
    if (!pasteboard_->write(item)) {
        beep_();
        return false;
    }
    if (expiry_) expiry_->cancel();
    copied_ = *link;
    if (const auto expiresAt = coordinator_.state().pairExpiresAt()) {
        const double left = std::max(0.0, *expiresAt - coordinator_.clock()->now());
        expiry_ = coordinator_.mainActor()->postAfterPrecisely(left, [this] { clearIfStillOurs(); });
    }
    return true;
}

void PairingLinkCopier::clearIfStillOurs() {
    // Also runs inside the expiry timer's own task, so the timer itself is left alone here.
    const auto link = std::exchange(copied_, std::nullopt);
    if (!link || !pasteboard_->ownsContent()) return;
    // Whatever the user copied since, even from this program, stays.
    if (pasteboard_->data(pasteboard_type::text, int64_t(link->size()) + 1) != *link) return;
    pasteboard_->clear();
}

CopiedLook::CopiedLook(MainActor& actor, std::function<void()> changed)
    : actor_(actor), changed_(std::move(changed)) {}

CopiedLook::~CopiedLook() {
    for (auto& [id, timer] : timers_) timer->cancel();
}

void CopiedLook::start() {
    set(true);
    // Each copy's timer turns the look off when it ends, whatever copies came after it.
    // Timers that ran are dropped here, never inside their own task.
    for (auto id : ended_) timers_.erase(id);
    ended_.clear();
    const uint64_t id = nextTimer_++;
    timers_.emplace(id, actor_.postAfter(duration, [this, id] {
        ended_.push_back(id);
        set(false);
    }));
}

void CopiedLook::set(bool active) {
    if (active_ == active) return;
    active_ = active;
    if (changed_) changed_();
}

}  // namespace tavlin
