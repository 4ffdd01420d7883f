#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "base/clock.h"
#include "platform/event_poster.h"

namespace tavlin {

// The posting primitives of every key the engine sends: a combination with modifiers, taps of one
// key, one modifier change, and a spec parsed and posted. Each pause is a sleep of the clock on the
// calling lane, so the events of one job never interleave with another's.
class KeyOutput {
  public:
    static constexpr uint64_t secondaryFnFlag = 0x800000;
    static constexpr uint64_t numericPadFlag = 0x200000;

    KeyOutput(std::shared_ptr<EventPoster> poster, std::shared_ptr<Clock> clock,
              std::shared_ptr<KeyboardLayoutResolver> resolver);

    // The flags a freshly made key event carries: function, navigation and arrow keys (96 to 126)
    // carry the secondary-fn flag, arrows (123 to 126) also the numeric-pad flag.
    static uint64_t ownFlags(uint16_t keyCode);

    // Presses the modifiers in order (4 ms after each), the key down and up (4 ms after each), then
    // releases the modifiers in reverse order (3 ms after each). Unknown modifier names are skipped.
    void postCombo(uint16_t keyCode, const std::vector<std::string>& modifiers);
    // `count` taps of one key without modifiers, `pauseMicroseconds` between taps.
    void tapKey(uint16_t keyCode, int count, uint32_t pauseMicroseconds);
    // One modifier change carrying exactly `flags`.
    void postModifierEvent(uint16_t keyCode, uint64_t flags, bool down);
    // One key event with exactly these flags.
    void postKey(uint16_t keyCode, bool down, uint64_t flags);
    // Parses `spec` on the current layout and posts it 1 to 60 times, 6 ms apart. No pseudo-specs; an
    // unparsable spec posts nothing.
    void postKeyCombo(std::string_view spec, int repeatCount);

    void sleepMicroseconds(uint32_t microseconds);

    EventPoster& poster() { return *poster_; }
    KeyboardLayoutResolver& resolver() { return *resolver_; }

  private:
    std::shared_ptr<EventPoster> poster_;
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<KeyboardLayoutResolver> resolver_;
};

}  // namespace tavlin
