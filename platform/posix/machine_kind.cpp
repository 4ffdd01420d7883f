#include "platform/machine_kind.h"

#include <charconv>
#include <fstream>

namespace tavlin::platform {

std::optional<int> chassisTypeIn(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    if (!in || !std::getline(in, line)) return std::nullopt;
    int value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end == line.data() || value < 1 || value > 255) return std::nullopt;
    return value;
}

std::optional<int> chassisType() {
    return chassisTypeIn("/sys/class/dmi/id/chassis_type");
}

MachineKind machineKind(std::optional<int> type) {
    if (!type) return MachineKind::desktop;
    switch (*type) {
        case 8:   // portable
        case 9:   // laptop
        case 10:  // notebook
        case 11:  // hand held
        case 14:  // sub notebook
        case 30:  // tablet
        case 31:  // convertible
        case 32:  // detachable
            return MachineKind::laptop;
        case 35:  // mini PC
            return MachineKind::miniPC;
        default:
            return MachineKind::desktop;
    }
}

}  // namespace tavlin::platform
