#pragma once

#include <optional>
#include <string>

namespace tavlin {

// Brightness of the display under the pointer.
class DisplayBrightnessService {
  public:
    struct Adjustment {
        double scalar = 0;
        bool isBuiltIn = false;
        // Why the display did not follow; absent when it did (or had nothing to do).
        std::optional<std::string> error;
    };

    virtual ~DisplayBrightnessService() = default;

    // Moves brightness by steps of 1/16, or to `target` (0 to 1) when given.
    virtual Adjustment adjust(int steps, std::optional<double> target) = 0;
    // The brightness the service believes in, and whether the main display is built in.
    virtual Adjustment currentBrightness() = 0;
    // Undoes software dimming, if any.
    virtual void restoreDisplayGamma() = 0;
};

}  // namespace tavlin
