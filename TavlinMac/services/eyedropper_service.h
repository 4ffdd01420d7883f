#pragma once

#include <cstdint>
#include <functional>

#include "kit/models_overlay.h"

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
    // Starts sampling (refused without screen-capture access) and answers once it runs. Blocks the
    // caller; a sampler that cannot start refuses.
    virtual EyedropperActionResponse start() { return refused(); }
    // Copies the sampled colour's text to the clipboard and ends the session. Blocks the caller.
    virtual EyedropperActionResponse commit() { return refused(); }

  protected:
    static EyedropperActionResponse refused() {
        EyedropperActionResponse response;
        response.screenRecordingGranted = true;
        response.error = "unsupported";
        return response;
    }
};

}  // namespace tavlin
