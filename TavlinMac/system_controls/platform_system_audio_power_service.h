#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "TavlinMac/services/system_audio_power_service.h"
#include "platform/audio.h"
#include "platform/displays.h"
#include "platform/event_poster.h"
#include "platform/power.h"
#include "platform/process_info.h"

namespace tavlin {

// The system audio and power service over the platform layer: the default output's volume and mute
// through `Audio`, with the media keys of `EventPoster` where the output cannot be set or there is
// none; locking and sleeping through `Power`; the main display through `Displays`. It keeps no state:
// every call reads the system afresh.
class PlatformSystemAudioPowerService final : public SystemAudioPowerService {
  public:
    struct Dependencies {
        std::shared_ptr<Power> power = nullptr;         // the POSIX backend when empty
        std::shared_ptr<Audio> audio = nullptr;         // none: there is no output device
        std::shared_ptr<EventPoster> poster = nullptr;  // none: no media key can be posted
        std::shared_ptr<Displays> displays = nullptr;   // none: no display is known
        // The identifier of the running application with that process id; empty when unknown.
        std::function<std::string(int32_t pid)> applicationIdentifier = nullptr;
        // Parent and name of a process; the system's when empty.
        std::function<std::optional<platform::ProcessInfo>(int32_t pid)> processInfo = nullptr;
    };

    // The POSIX backend when `power` is empty; no audio, keys or displays.
    explicit PlatformSystemAudioPowerService(std::shared_ptr<Power> power = nullptr);
    explicit PlatformSystemAudioPowerService(Dependencies dependencies);

    std::string computerName() override;
    SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool> mute,
                                 bool unmuteOnLevel) override;
    SystemVolumeResult adjustVolume(double delta) override;
    SystemVolumeResult toggleMute() override;
    SystemVolumeState volumeState() override;
    std::optional<AudioDeviceID> defaultOutputDevice() override;
    bool setMute(AudioDeviceID device, bool muted) override;
    bool postMediaKey(int key, int count) override;
    bool isOutputRunningSomewhere() override;
    bool isPlayingAudio(int32_t pid) override;
    PowerActionOutcome perform(PowerAction action) override;
    MainDisplayResult setMainDisplay(uint32_t displayID) override;

    // Whether the process `helperPid` plays audio for `targetPid`: the same process, a child or grandchild
    // of it (at most three steps up), or a helper whose application identifier belongs to the target's
    // browser. Identifiers are lower case; empty when unknown.
    static bool isHelperProcess(
        int32_t helperPid, const std::string& helperID, int32_t targetPid, const std::string& targetID,
        const std::function<std::optional<platform::ProcessInfo>(int32_t)>& processInfo);

  private:
    SystemVolumeState stateOf(const std::optional<AudioOutput>& output) const;
    bool setVolumeScalar(AudioDeviceID device, double value);
    std::string lowerIdentifier(int32_t pid) const;

    Dependencies deps_;
};

}  // namespace tavlin
