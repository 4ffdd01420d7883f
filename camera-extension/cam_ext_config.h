#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "camera-extension/host/host_types.h"

namespace tavlin::CamExtConfig {

struct FormatSpec {
    int32_t width = 0;
    int32_t height = 0;
};

// The order is the format index.
inline const std::vector<FormatSpec> formats = {{1920, 1080}, {1280, 720}};

inline constexpr std::string_view deviceName = "Tavlin Camera";
inline constexpr std::string_view sinkStreamName = "Tavlin Camera Sink";
inline constexpr std::string_view manufacturer = "Oxenfold Studio";
inline constexpr std::string_view model = "Tavlin Wireless Camera";
// The same in every build and launch, so video programs remember the camera.
inline constexpr std::string_view deviceID = "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1C";
inline constexpr std::string_view sourceStreamID = "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1D";
inline constexpr std::string_view sinkStreamID = "7E8A9B4C-3D2E-4F1A-8B5C-6D7E8F9A0B1E";
inline constexpr std::string_view legacyDeviceID = "com.oxenfold.tavlin.mac.camera.device";
inline constexpr int32_t maxFrameRate = 60;
inline constexpr int32_t defaultFrameRate = 30;
inline constexpr uint64_t standbyIntervalNs = 500'000'000;
inline constexpr uint64_t liveFrameTimeoutNs = 1'500'000'000;
inline constexpr std::string_view demandOnNotification = "com.oxenfold.tavlin.mac.camera.demand.on";
inline constexpr std::string_view demandOffNotification = "com.oxenfold.tavlin.mac.camera.demand.off";

// One '420v' format for each entry of `formats`, in order, each allowing 1/60 s to 1/15 s per frame.
std::vector<camhost::StreamFormat> streamFormats();

}  // namespace tavlin::CamExtConfig
