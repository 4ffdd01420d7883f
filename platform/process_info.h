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
    // The real user id; none when unreadable.
    std::optional<uint32_t> uid{};
    // The program's file as /proc/PID/exe names it; empty when it cannot be read (another user's
    // process, a kernel thread).
    std::string executable{};
};

// Absent when the process is gone or cannot be read.
std::optional<ProcessInfo> processInfo(int32_t pid);
// The same, read from a /proc tree at `procRoot` (tests hand in a tree of their own).
std::optional<ProcessInfo> processInfoIn(int32_t pid, const std::string& procRoot);

}  // namespace tavlin::platform
