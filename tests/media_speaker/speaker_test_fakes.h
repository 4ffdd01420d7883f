#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "TavlinMac/services/system_audio_power_service.h"
#include "TavlinMac/services/wireless_camera_service.h"
#include "TavlinMac/services/wireless_mic_service.h"
#include "platform/audio.h"

namespace tavlin {

// Only says whether the default output plays: as told, or, once given a sound system, as it says.
class OutputRunningStub final : public SystemAudioPowerService {
  public:
    std::string computerName() override { return "Test"; }
    SystemVolumeResult setVolume(std::optional<double>, std::optional<bool>, bool) override { return {}; }
    SystemVolumeResult adjustVolume(double) override { return {}; }
    SystemVolumeState volumeState() override { return {}; }
    std::optional<AudioDeviceID> defaultOutputDevice() override { return 1; }
    bool setMute(AudioDeviceID, bool) override { return false; }
    bool postMediaKey(int, int) override { return false; }
    bool isOutputRunningSomewhere() override {
        ++reads;
        if (const auto sound = soundSystem()) {
            const auto output = sound->defaultOutput();
            return output && output->running;
        }
        return running.load();
    }

    void useSoundSystem(std::shared_ptr<Audio> audio) {
        std::lock_guard lock(mutex_);
        audio_ = std::move(audio);
    }

    std::atomic<bool> running{false};
    std::atomic<int> reads{0};

  private:
    std::shared_ptr<Audio> soundSystem() {
        std::lock_guard lock(mutex_);
        return audio_;
    }
    std::mutex mutex_;
    std::shared_ptr<Audio> audio_;
};

// A microphone bridge that is only demanded or not.
class DemandFlagMic final : public WirelessMicService {
  public:
    void ingestPCM(uint16_t, uint32_t, uint32_t, std::span<const uint8_t>) override {}
    bool isDemandingAudio() override { return demanded.load(); }
    StatusSnapshot statusSnapshot() override { return {}; }
    void endSiriMicIfIdle() override {}

    std::atomic<bool> demanded{false};
};

// A camera bridge that only streams or not.
class StreamingFlagCamera final : public WirelessCameraService {
  public:
    bool isDemandingVideo() override { return false; }
    bool isStreamingVideo() override { return streaming.load(); }
    StatusSnapshot refreshStatusSnapshot() override { return {}; }

    std::atomic<bool> streaming{false};
};

}  // namespace tavlin
