#pragma once

#include <atomic>

#include "TavlinMac/services/system_audio_power_service.h"

namespace tavlin {

// Only says whether the default output plays.
class OutputRunningStub final : public SystemAudioPowerService {
  public:
    std::string computerName() override { return "Test"; }
    SystemVolumeResult setVolume(std::optional<double>, std::optional<bool>, bool) override { return {}; }
    SystemVolumeResult adjustVolume(double) override { return {}; }
    SystemVolumeState volumeState() override { return {}; }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return 1; }
    bool setMute(AudioDeviceID, bool) override { return false; }
    bool postMediaKey(int, int) override { return false; }
    bool isOutputRunningSomewhere() override { return running.load(); }

    std::atomic<bool> running{false};
};

}  // namespace tavlin
