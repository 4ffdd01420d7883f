#include "TavlinMac/transport/server/mixer_control_hand_off.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlin {

MixerControlHandOff::MixerControlHandOff(Apply apply) : core_(std::make_shared<Core>()) {
    core_->apply = std::move(apply);
}

MixerControlHandOff::~MixerControlHandOff() {
    // What is still pending is dropped: nothing is applied once the owner has gone.
    core_->state.withLock([](State& s) { s.rails = {}; });
}

bool MixerControlHandOff::levelGiven(float scalar) {
    return !std::isnan(scalar) && scalar >= 0 && scalar <= 1;
}

void MixerControlHandOff::submit(CVMixerRail rail, int8_t deltaSteps, float scalar) {
    const size_t index = rail == CVMixerRail::brightness ? 1 : 0;
    const bool post = core_->state.withLock([&](State& s) {
        std::optional<Pending>& pending = s.rails[index];
        if (levelGiven(scalar)) {
            pending = Pending{scalar, deltaSteps, 0};
        } else {
            if (!pending) pending = Pending{};
            pending->steps = std::clamp(pending->steps + deltaSteps, -maxPendingSteps, maxPendingSteps);
        }
        if (s.scheduled) return false;
        s.scheduled = true;
        return true;
    });
    if (post) queue_.async([core = core_] { applyPending(core); });
}

void MixerControlHandOff::applyPending(const std::shared_ptr<Core>& core) {
    for (;;) {
        const auto next = core->state.withLock([](State& s) -> std::optional<std::pair<CVMixerRail, Pending>> {
            for (size_t index = 0; index < s.rails.size(); ++index) {
                if (!s.rails[index]) continue;
                const Pending pending = *s.rails[index];
                s.rails[index].reset();
                return std::make_pair(index == 1 ? CVMixerRail::brightness : CVMixerRail::volume, pending);
            }
            s.scheduled = false;
            return std::nullopt;
        });
        if (!next) return;
        core->apply(next->first, next->second);
    }
}

void MixerControlHandOff::drain() {
    queue_.drain();
}

}  // namespace tavlin
