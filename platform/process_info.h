#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

// The ids of the processes listed under `procRoot`; empty when it cannot be listed.
std::vector<int32_t> processIdsIn(const std::string& procRoot);
// The parent of a process, read from its stat line alone; absent when the process is gone.
std::optional<int32_t> parentPidIn(int32_t pid, const std::string& procRoot);
// The open descriptors of a process: each number with its link under procRoot/PID/fd (follow it
// with stat or read it with read_symlink). Empty for a process we may not look into.
std::vector<std::pair<int, std::filesystem::path>> openDescriptorsIn(int32_t pid, const std::string& procRoot);

}  // namespace tavlin::platform
