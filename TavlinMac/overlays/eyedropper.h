#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "TavlinMac/services/clipboard_service.h"
#include "TavlinMac/services/eyedropper_service.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "base/serial_queue.h"
#include "platform/displays.h"
#include "platform/event_poster.h"
#include "platform/screen_capture.h"

namespace tavlin {

// Samples the colour under the pointer 24 times a second: each tick reads the block of the display
// under the pointer that one pixel of a quarter-size picture of it covers, averaged, and reports
// changes of two steps or more, at most one every 35 ms. A session ends by a stop, a commit, or by
// itself 20 s after it started. Every change of the running sampler and of the watchdog happens on
// one serial queue; a start that finds itself superseded once its first read is in leaves nothing
// running.
class SampledEyedropper final : public EyedropperService, public std::enable_shared_from_this<SampledEyedropper> {
  public:
    struct Dependencies {
        std::shared_ptr<ScreenCapture> capture;
        std::shared_ptr<EventPoster> poster;  // the pointer's position
        std::shared_ptr<Displays> displays;
        std::shared_ptr<ClipboardService> clipboard;
        std::shared_ptr<Clock> clock = Clock::system();
    };

    static constexpr double tickSeconds = 1.0 / 24;
    static constexpr double watchdogSeconds = 20;
    static constexpr uint64_t displayCheckNs = 250'000'000;
    static constexpr uint64_t emitIntervalNs = 35'000'000;
    static constexpr double clipboardTimeout = 2.0;

    static std::shared_ptr<SampledEyedropper> create(Dependencies dependencies);
    ~SampledEyedropper() override;

    void setOnColorUpdate(ColorUpdate callback) override;
    void stop(bool notify) override;
    EyedropperActionResponse start() override;
    EyedropperActionResponse commit() override;

    // "#RRGGBB" with upper-case digits.
    static std::string hexString(uint8_t r, uint8_t g, uint8_t b);

    // For tests: whether a sampler is running, and the display it reads.
    bool sampling() const;
    uint32_t activeDisplayID() const;
    // Waits until the queues have run what was handed to them so far (not the ticks still to come).
    void settle();

  private:
    struct State {
        bool isActive = false;
        uint32_t activeDisplayID = 0;
        Rect displayBounds;
        std::array<uint8_t, 3> lastRGB{128, 198, 255};
        bool hasValidSample = false;
        uint64_t lastEmitNs = 0;
        uint64_t lastDisplayCheckNs = 0;
        uint64_t sessionToken = 0;
        uint64_t streamID = 0;  // the sampler whose ticks count; 0: none
        ColorUpdate onColorUpdate;
    };

    explicit SampledEyedropper(Dependencies dependencies);

    bool startStream(uint32_t displayID, uint64_t token);
    void tick(uint64_t streamID);
    void scheduleTick(uint64_t streamID);
    // Ends the session under the lock; returns the callback to tell when notifying.
    ColorUpdate endSession(bool notify);
    // On the control queue: the sampler and the watchdog go.
    void tearDown();
    void report(const ColorUpdate& callback);
    uint32_t displayUnder(Point point);
    Point pointer();
    uint64_t nowNs() const;
    std::optional<Rect> boundsOf(uint32_t displayID);
    EyedropperActionResponse failure(std::string error, bool granted) const;

    Dependencies deps_;
    Guarded<State> state_;
    std::unique_ptr<SerialQueue> control_;
    std::unique_ptr<SerialQueue> sampleQueue_;
    // Control queue only.
    std::optional<SerialQueue::Cancellable> watchdog_;
    uint64_t nextStreamID_ = 0;
};

}  // namespace tavlin
