#pragma once

#include <cstdint>
#include <functional>

namespace tavlin {

// Samples the screen colour under the pointer for a phone.
class EyedropperService {
  public:
    // Active and the colour's red, green and blue.
    using ColorUpdate = std::function<void(bool active, uint8_t red, uint8_t green, uint8_t blue)>;

    virtual ~EyedropperService() = default;

    // Replaces the one colour callback; an empty one clears it.
    virtual void setOnColorUpdate(ColorUpdate callback) = 0;
    // Ends the sampling session on the service's own queue and returns at once; with `notify` the
    // last colour is reported once more as inactive.
    virtual void stop(bool notify) = 0;
};

}  // namespace tavlin
