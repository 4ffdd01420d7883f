#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/services/engine_hooks.h"
#include "base/serial_queue.h"
#include "platform/event_poster.h"

namespace tavlin {

class InjectionEngineCore;

// The engine's key actions: the app switcher (held on Alt, the switcher key of X11 window managers),
// the media keys, and the per-application ways of zooming and of going back and forward. Everything
// runs on the engine's key lane, which alone touches the switcher's state; the probes may run on any
// lane.
class KeyboardActions final : public KeyActions {
  public:
    // Virtual key codes.
    static constexpr uint16_t tabKey = 48;
    static constexpr uint16_t escapeKey = 53;
    static constexpr uint16_t shiftKey = 56;
    static constexpr uint16_t optionKey = 58;

    // Media key types.
    static constexpr int mediaPlayPause = 16;
    static constexpr int mediaNext = 17;
    static constexpr int mediaPrevious = 18;

    // A held switcher lets go by itself this long after its last step.
    static constexpr std::chrono::seconds appSwitchWatchdogDelay{25};
    // A cursor-surface snapshot younger than this tells how the pointer's surface zooms.
    static constexpr uint64_t surfaceHintMaxAgeNs = 3'000'000'000;
    static constexpr int maxRepeat = 8;

    explicit KeyboardActions(InjectionEngineCore& engine);

    void performZoom(bool zoomIn, int repeatCount) override;
    void performHorizontalNav(bool back) override;
    void quickAppSwitch(bool forward) override;
    void holdAppSwitch(bool forward, int steps) override;
    void cancelAppSwitch() override;
    void releaseAppSwitcher() override;
    void postMediaKey(int keyType, int repeatCount) override;
    std::optional<std::string> frontWindowTitle(int32_t pid) override;

    // `count` (1 to 8) control-modified line wheel steps, 14 ms apart.
    void ctrlWheelZoom(bool zoomIn, int count);
    // Whether a Quick Look preview is in front. Without a window list only the identifier can tell.
    bool isQuickLookFront(std::string_view lowerCasedBundleID, int32_t frontPID);
    // Any thread.
    static bool isPresentationApp(std::string_view bundleID, std::string_view appName,
                                  std::string_view windowTitle);

  private:
    void appSwitchWatchdogFired();
    void cancelWatchdog();
    // Posts one key event at the device level, then waits `pauseAfter` seconds.
    void postKey(EventType type, uint16_t keyCode, uint64_t flags, double pauseAfter = 0);
    void postKeyCombo(const std::string& spec, int repeatCount);
    void pause(double seconds);
    // The control-wheel zoom, or the key combination when the system would take that wheel for
    // its own screen zoom.
    void ctrlWheelRule(bool zoomIn, const std::string& spec, int repeatCount);

    InjectionEngineCore& engine_;
    bool appSwitchHeld_ = false;
    std::optional<SerialQueue::Cancellable> appSwitchWatchdog_;
};

}  // namespace tavlin
