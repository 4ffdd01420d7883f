#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/displays.h"

namespace tavlin {

// The default output device's volume as last read.
struct SystemVolumeState {
    int volume = -1;  // percent; -1 without a readable volume
    double scalarVolume = 0;
    bool isMuted = false;

    bool operator==(const SystemVolumeState&) const = default;
};

// The state after a change, and why the change did not (fully) happen.
struct SystemVolumeResult {
    SystemVolumeState state;
    std::optional<std::string> error;
};

// What a power request does.
enum class PowerAction : uint8_t { lock, sleep };

// "lock" or "sleep", matched exactly.
inline std::optional<PowerAction> powerActionFromRaw(std::string_view raw) {
    if (raw == "lock") return PowerAction::lock;
    if (raw == "sleep") return PowerAction::sleep;
    return std::nullopt;
}

// Whether a power request was taken, and why not.
struct PowerActionOutcome {
    bool success = false;
    std::optional<std::string> error;
};

// The outcome of choosing the main display, with the display list (read again after a change).
struct MainDisplayResult {
    bool success = false;
    std::vector<DisplayInfo> displays;
    std::optional<std::string> error;
};

// Volume, mute, media keys and the computer's name.
class SystemAudioPowerService {
  public:
    // The sound server's index of an output device.
    using AudioDeviceID = uint32_t;

    // Media key numbers of postMediaKey.
    static constexpr int mediaKeyVolumeUp = 0;
    static constexpr int mediaKeyVolumeDown = 1;
    static constexpr int mediaKeyMute = 7;

    virtual ~SystemAudioPowerService() = default;

    // The computer's name, or the host name when it has none.
    virtual std::string computerName() = 0;
    // `unmuteOnLevel`: with no mute requested, a written level above 0 also clears the mute.
    virtual SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool> mute,
                                         bool unmuteOnLevel) = 0;
    virtual SystemVolumeResult adjustVolume(double delta) = 0;
    virtual SystemVolumeState volumeState() = 0;
    virtual std::optional<AudioDeviceID> defaultOutputDevice() = 0;
    // True when the device accepted the mute setting.
    virtual bool setMute(AudioDeviceID device, bool muted) = 0;
    // Posts `count` (1 to 16) presses of a media key; true when any was posted.
    virtual bool postMediaKey(int key, int count) = 0;

    // Services built without these answer as a computer that has none of it.
    virtual SystemVolumeResult toggleMute() { return {volumeState(), "找不到默认音频输出设备"}; }
    // Whether the default output is playing anything.
    virtual bool isOutputRunningSomewhere() { return false; }
    // Whether that process, or a helper process of it, is playing audio.
    virtual bool isPlayingAudio(int32_t) { return false; }
    virtual PowerActionOutcome perform(PowerAction) { return {false, "unsupported"}; }
    virtual MainDisplayResult setMainDisplay(uint32_t) { return {false, {}, "unsupported"}; }
};

}  // namespace tavlin
