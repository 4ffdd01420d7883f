// The system audio and power service as far as this host has it: the name from the platform, and
// volume requests that report the missing output device instead of succeeding.
#include <gtest/gtest.h>

#include <cmath>

#include "TavlinMac/api/platform_system_audio_power_service.h"

namespace tavlin {
namespace {

class NamedPower final : public Power {
  public:
    std::string computerName() override { return "Studio"; }
};

TEST(PlatformSystemAudioPowerService, NamesTheComputerAndNeverClaimsAVolumeChange) {
    PlatformSystemAudioPowerService service(std::make_shared<NamedPower>());
    EXPECT_EQ(service.computerName(), "Studio");

    const SystemVolumeState unknown{-1, 0, false};
    EXPECT_EQ(service.volumeState(), unknown);
    EXPECT_FALSE(service.defaultOutputDevice());
    EXPECT_FALSE(service.setMute(1, true));
    EXPECT_FALSE(service.postMediaKey(SystemAudioPowerService::mediaKeyMute, 1));

    for (const SystemVolumeResult& result :
         {service.setVolume(0.5, std::nullopt, true), service.setVolume(std::nullopt, true, false),
          service.adjustVolume(0.1)}) {
        EXPECT_EQ(result.state, unknown);
        EXPECT_EQ(result.error, "找不到默认音频输出设备");
    }
    EXPECT_EQ(service.setVolume(std::nan(""), std::nullopt, true).error, "无效的音量参数");
    EXPECT_EQ(service.adjustVolume(INFINITY).error, "无效的音量参数");
}

}  // namespace
}  // namespace tavlin
