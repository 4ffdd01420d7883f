#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include "TavlinMac/api/dimming_record.h"
#include "TavlinMac/transport/server/services/display_brightness_service.h"
#include "base/guarded.h"
#include "platform/display_gamma.h"
#include "platform/displays.h"
#include "platform/event_poster.h"

namespace tavlin {

// Brightness of the display under the pointer. Built-in panels get brightness key presses, which move
// the real backlight; other displays are dimmed in software by lowering the top of their gamma ramp.
// The service keeps a model value of its own and never reads the real brightness. The ramps it
// replaced are put back when dimming ends: at the top of the rail, on a display change, on
// restoreDisplayGamma (the server's stop, quitting) and when the service goes. While dimming is in
// force the replaced ramps are also kept in a record on disk, which the next start puts back when
// this process could not: after a crash, a watchdog exit or a kill.
class PlatformDisplayBrightnessService final : public DisplayBrightnessService {
  public:
    struct Dependencies {
        std::shared_ptr<Displays> displays;
        std::shared_ptr<EventPoster> poster;  // the pointer location and the brightness keys
        std::shared_ptr<DisplayGamma> gamma;
        // Whether key presses may be posted; empty: whether the poster is available.
        std::function<bool()> accessibilityTrusted;
        // Where the ramps that dimming replaced are recorded (in the state directory); none: nowhere.
        // A record found at construction is put back and removed.
        std::optional<std::filesystem::path> dimmingRecord;
    };

    static constexpr double initialScalar = 0.75;
    static constexpr double stepSize = 1.0 / 16;
    // From here up the display shows its own ramp.
    static constexpr double undimmedFrom = 0.985;
    static constexpr int maxKeyPresses = 8;
    static constexpr int maxTargetPresses = 4;
    // The error of an adjustment the display did not follow: no ramp to dim, or no key to press.
    static constexpr std::string_view unavailableError = "unavailable";

    explicit PlatformDisplayBrightnessService(Dependencies dependencies);
    ~PlatformDisplayBrightnessService() override;
    PlatformDisplayBrightnessService(const PlatformDisplayBrightnessService&) = delete;
    PlatformDisplayBrightnessService& operator=(const PlatformDisplayBrightnessService&) = delete;

    Adjustment adjust(int steps, std::optional<double> target) override;
    Adjustment currentBrightness() override;
    void restoreDisplayGamma() override;

    // Whether software dimming is in force on some display.
    bool softwareDimActive() const;
    // Waits until the record on disk matches the dimming in force.
    void flushDimmingRecord();

    // The top of the ramp for a brightness: 26 % of the range at 0, rising linearly; absent where the
    // display keeps its own ramp (from `undimmedFrom` up).
    static std::optional<float> gammaCeiling(double scalar);
    // A linear ramp from 0 to `ceiling` of the full range, the same on every channel.
    static GammaRamp dimmedRamp(size_t size, float ceiling);
    // Key presses that carry a built-in panel from `previous` to `target`: the distance in steps,
    // rounded half away from zero, at most `maxTargetPresses`; 0 when it rounds to no step.
    static int targetPresses(double previous, double target);

  private:
    struct State {
        double modelScalar = initialScalar;
        bool softwareDimActive = false;
        uint32_t activeDisplayID = 0;
    };

    std::optional<DisplayInfo> displayUnderPointer();
    std::vector<DisplayOutput> outputsOf(const std::optional<DisplayInfo>& display);
    // Each false when nothing could be changed.
    bool postBrightnessKeys(bool up, int count);
    bool applyGammaDim(const std::vector<DisplayOutput>& outputs, double scalar);
    void restoreSavedRamps();
    void restoreRecordedDimming();

    Dependencies dependencies_;
    Guarded<State> state_;
    // Serialises the ramp changes and guards the ramps they replaced (by table); taken before `state_`.
    std::mutex gammaMutex_;
    std::map<uint32_t, DimmedTable> savedRamps_;
    std::unique_ptr<DimmingRecord> record_;
    std::optional<DisplayObserverID> displayObserver_;
};

}  // namespace tavlin
