#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "base/guarded.h"
#include "base/serial_queue.h"
#include "kit/packet.h"

namespace tavlin {

// Mixer packets taken off the packet path: submit() returns at once and the packets are applied on a
// queue of their own, so the path never waits for the sound system or the displays. Packets that come
// while one is applied are coalesced per rail: their relative steps add up, and a packet that gives a
// level replaces what is pending for its rail (the steps of later packets then add up after it).
class MixerControlHandOff {
  public:
    // What one application does for a rail: the level first, when one was given (with the steps of the
    // packet that gave it), then the steps that came after it, when there are any.
    struct Pending {
        std::optional<float> level;
        int levelSteps = 0;
        int steps = 0;

        bool operator==(const Pending&) const = default;
    };
    using Apply = std::function<void(CVMixerRail rail, const Pending& pending)>;

    // Relative steps beyond this many either way move any rail from one end to the other many times
    // over: the sum is held there, so that a flood cannot overflow it.
    static constexpr int maxPendingSteps = 4096;

    explicit MixerControlHandOff(Apply apply);
    ~MixerControlHandOff();
    MixerControlHandOff(const MixerControlHandOff&) = delete;
    MixerControlHandOff& operator=(const MixerControlHandOff&) = delete;

    // A level is given when it is a number from 0 to 1; anything else (negative, above 1, not a number)
    // means the packet carries relative steps only.
    static bool levelGiven(float scalar);

    void submit(CVMixerRail rail, int8_t deltaSteps, float scalar);
    // Waits until everything submitted so far has been applied.
    void drain();

  private:
    struct State {
        std::array<std::optional<Pending>, 2> rails;
        bool scheduled = false;
    };
    // Shared with the queued pass, which may outlive this object when its owner goes during a pass.
    struct Core {
        Apply apply;
        Guarded<State> state;
    };
    static void applyPending(const std::shared_ptr<Core>& core);

    std::shared_ptr<Core> core_;
    SerialQueue queue_{"com.oxenfold.tavlin.network.mixer"};
};

}  // namespace tavlin
