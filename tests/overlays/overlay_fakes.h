#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/overlays/shield_surface.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "platform/global_key_monitor.h"

namespace tavlin {

// The output device as a shield sees it, recording what was written.
class RecordingSystemAudio final : public SystemAudioPowerService {
  public:
    SystemVolumeState state{50, 0.5, false};
    bool hasDevice = true;
    bool muteSettable = true;
    std::vector<double> levels;
    std::vector<std::string> calls;

    std::string computerName() override { return "test"; }
    SystemVolumeResult setVolume(std::optional<double> level, std::optional<bool>, bool unmuteOnLevel) override {
        if (level) {
            levels.push_back(*level);
            state.scalarVolume = *level;
            state.volume = static_cast<int>(*level * 100 + 0.5);
            if (unmuteOnLevel && *level > 0) state.isMuted = false;
        }
        return {state, std::nullopt};
    }
    SystemVolumeResult adjustVolume(double) override { return {state, std::nullopt}; }
    SystemVolumeState volumeState() override { return state; }
    std::optional<AudioDeviceID> defaultOutputDevice() override {
        return hasDevice ? std::optional<AudioDeviceID>(7) : std::nullopt;
    }
    bool setMute(AudioDeviceID, bool muted) override {
        if (!muteSettable) return false;
        calls.push_back(muted ? "mute" : "unmute");
        state.isMuted = muted;
        return true;
    }
    bool postMediaKey(int key, int count) override {
        calls.push_back("key " + std::to_string(key) + "x" + std::to_string(count));
        return true;
    }
};

class RecordingShieldSurface final : public ShieldSurface {
  public:
    bool coverable = true;
    std::vector<std::string> calls;
    std::function<void()> onPress;

    bool canCover() const override { return coverable; }
    void setOnPress(std::function<void()> callback) override { onPress = std::move(callback); }
    void build(bool animated) override { calls.push_back(animated ? "build animated" : "build"); }
    void fadeOutAndClose() override { calls.push_back("fade out"); }
    void acknowledgePress() override { calls.push_back("ack"); }
};

class ScriptedKeyMonitor final : public GlobalKeyMonitor {
  public:
    OnKeyPress callback;
    bool start(OnKeyPress press) override {
        callback = std::move(press);
        return true;
    }
    void stop() override { callback = nullptr; }
    void press() {
        if (callback) callback();
    }
};

}  // namespace tavlin
