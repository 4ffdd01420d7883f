#include "TavlinMac/api/platform_system_audio_power_service.h"

#include <cmath>
#include <utility>

#include "platform/posix/posix_power.h"

namespace tavlin {

namespace {

constexpr const char* invalidLevelError = "无效的音量参数";
constexpr const char* noOutputDeviceError = "找不到默认音频输出设备";

}  // namespace

PlatformSystemAudioPowerService::PlatformSystemAudioPowerService(std::shared_ptr<Power> power)
    : power_(power ? std::move(power) : std::make_shared<PosixPower>()) {}

std::string PlatformSystemAudioPowerService::computerName() {
    return power_->computerName();
}

SystemVolumeResult PlatformSystemAudioPowerService::setVolume(std::optional<double> level,
                                                              std::optional<bool>, bool) {
    if (level && !std::isfinite(*level)) return {volumeState(), invalidLevelError};
    return {volumeState(), noOutputDeviceError};
}

SystemVolumeResult PlatformSystemAudioPowerService::adjustVolume(double delta) {
    if (!std::isfinite(delta)) return {volumeState(), invalidLevelError};
    return {volumeState(), noOutputDeviceError};
}

SystemVolumeState PlatformSystemAudioPowerService::volumeState() {
    return SystemVolumeState{};
}

std::optional<AudioDeviceID> PlatformSystemAudioPowerService::defaultOutputDevice() {
    return std::nullopt;
}

bool PlatformSystemAudioPowerService::setMute(AudioDeviceID, bool) {
    return false;
}

bool PlatformSystemAudioPowerService::postMediaKey(int, int) {
    return false;
}

}  // namespace tavlin
