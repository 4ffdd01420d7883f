#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tavlin::platform {

// Another process as the system reports it.
struct ProcessInfo {
    int32_t parentPid = 0;
    // The program's file name as it was started, else the system's short command name.
    std::string name;
};

// Absent when the process is gone or cannot be read.
std::optional<ProcessInfo> processInfo(int32_t pid);

}  // namespace tavlin::platform
