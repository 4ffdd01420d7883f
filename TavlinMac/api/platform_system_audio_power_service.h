#pragma once

#include <memory>

#include "TavlinMac/transport/server/services/system_audio_power_service.h"
#include "platform/power.h"

namespace tavlin {

// The system audio and power service over the platform layer. The computer's name comes from
// `Power`; until an audio backend is wired in there is no default output device, so every volume and
// mute request answers "找不到默认音频输出设备" and no media key is posted.
class PlatformSystemAudioPowerService final : public SystemAudioPowerService {
  public:
    // The POSIX backend when `power` is empty.
    explicit PlatformSystemAudioPowerService(std::shared_ptr<Power> power = nullptr);

    std::string computerName() override;
    SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool> mute,
                                 bool unmuteOnLevel) override;
    SystemVolumeResult adjustVolume(double delta) override;
    SystemVolumeState volumeState() override;
    std::optional<AudioDeviceID> defaultOutputDevice() override;
    bool setMute(AudioDeviceID device, bool muted) override;
    bool postMediaKey(int key, int count) override;

  private:
    std::shared_ptr<Power> power_;
};

}  // namespace tavlin
