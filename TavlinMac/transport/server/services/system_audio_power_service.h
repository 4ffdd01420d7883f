#pragma once

#include <cstdint>
#include <optional>
#include <string>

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

using AudioDeviceID = uint32_t;

// Volume, mute, media keys and the computer's name.
class SystemAudioPowerService {
  public:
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
};

}  // namespace tavlin
