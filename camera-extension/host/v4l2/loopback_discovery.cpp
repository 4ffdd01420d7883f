#include "camera-extension/host/v4l2/loopback_discovery.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "base/file_io.h"

namespace tavlin::camhost {

std::optional<FoundLoopback> findLoopbackDevice(const VideoDeviceTree& tree, VideoNodeOpener& opener) {
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(tree.sysfsRoot, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        auto read = readWholeFile(std::filesystem::path(tree.sysfsRoot) / name / "name", 4096);
        if (!read) continue;
        std::string label = std::move(read.data);
        while (!label.empty() && (label.back() == '\n' || label.back() == ' ')) label.pop_back();
        if (label != loopbackCardLabel) continue;
        const auto path = (std::filesystem::path(tree.devRoot) / name).string();
        auto node = opener.open(path);
        if (!node || node->driver() != std::string(loopbackDriver)) continue;
        return FoundLoopback{path, std::move(node)};
    }
    return std::nullopt;
}

}  // namespace tavlin::camhost
