#pragma once

#include <memory>
#include <optional>
#include <string>

#include "camera-extension/host/v4l2/video_node.h"

namespace tavlin::camhost {

// Where the system lists its video devices and their nodes.
struct VideoDeviceTree {
    std::string sysfsRoot = "/sys/class/video4linux";
    std::string devRoot = "/dev";
};

inline constexpr std::string_view loopbackCardLabel = "Tavlin Camera";
inline constexpr std::string_view loopbackDriver = "v4l2 loopback";

struct FoundLoopback {
    std::string path;
    std::unique_ptr<VideoNode> node;
};

// The first video device (in name order) whose sysfs name is our card label and whose driver is the
// loopback driver, opened; none when there is none.
std::optional<FoundLoopback> findLoopbackDevice(const VideoDeviceTree& tree, VideoNodeOpener& opener);

}  // namespace tavlin::camhost
