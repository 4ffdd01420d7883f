#include "platform/process_info.h"

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace tavlin::platform {

namespace {

// /proc files of one process are small; nothing past this is read.
constexpr size_t maxProcFileBytes = 64 * 1024;

std::optional<std::string> readProcFile(const std::string& root, int32_t pid, const char* file) {
    std::ifstream in(root + "/" + std::to_string(pid) + "/" + file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(maxProcFileBytes);
    in.read(text.data(), std::streamsize(maxProcFileBytes));
    text.resize(size_t(in.gcount()));
    return text;
}

// A whole decimal number that names a process or a descriptor.
std::optional<int32_t> wholeNumber(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

struct StatLine {
    std::string name;
    int32_t parentPid = 0;
};

// "pid (comm) state ppid ...": the command name may hold spaces and parentheses, so the fields
// after it start behind the last ')'.
std::optional<StatLine> readStat(const std::string& root, int32_t pid) {
    if (pid < 1) return std::nullopt;
    const auto stat = readProcFile(root, pid, "stat");
    if (!stat) return std::nullopt;
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    const std::string rest = stat->substr(close + 1);
    char state = 0;
    long parent = 0;
    if (std::sscanf(rest.c_str(), " %c %ld", &state, &parent) != 2) return std::nullopt;
    return StatLine{stat->substr(open + 1, close - open - 1), static_cast<int32_t>(parent)};
}

}  // namespace

std::vector<int32_t> processIdsIn(const std::string& root) {
    std::vector<int32_t> pids;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root, error))
        if (const auto pid = wholeNumber(entry.path().filename().string()); pid && *pid > 0) pids.push_back(*pid);
    return pids;
}

std::optional<int32_t> parentPidIn(int32_t pid, const std::string& root) {
    const auto stat = readStat(root, pid);
    if (!stat) return std::nullopt;
    return stat->parentPid;
}

std::vector<std::pair<int, std::filesystem::path>> openDescriptorsIn(int32_t pid, const std::string& root) {
    std::vector<std::pair<int, std::filesystem::path>> descriptors;
    if (pid < 1) return descriptors;
    std::error_code error;
    for (const auto& fd : std::filesystem::directory_iterator(root + "/" + std::to_string(pid) + "/fd", error))
        if (const auto number = wholeNumber(fd.path().filename().string())) descriptors.emplace_back(*number, fd.path());
    return descriptors;
}

std::optional<ProcessInfo> processInfo(int32_t pid) {
    return processInfoIn(pid, "/proc");
}

std::optional<ProcessInfo> processInfoIn(int32_t pid, const std::string& root) {
    const auto stat = readStat(root, pid);
    if (!stat) return std::nullopt;
    ProcessInfo info;
    info.parentPid = stat->parentPid;
    info.name = stat->name;
    // The short name is cut at 15 bytes; the first argument has the whole file name.
    if (const auto cmdline = readProcFile(root, pid, "cmdline"); cmdline && !cmdline->empty()) {
        std::string program = cmdline->substr(0, cmdline->find('\0'));
        if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
        if (!program.empty()) info.name = program;
    }
    // "Uid:\treal\teffective\tsaved\tfs"
    if (const auto status = readProcFile(root, pid, "status")) {
        const size_t at = status->find("\nUid:");
        unsigned long uid = 0;
        if (at != std::string::npos && std::sscanf(status->c_str() + at + 5, " %lu", &uid) == 1)
            info.uid = static_cast<uint32_t>(uid);
    }
    std::error_code error;
    const auto exe = std::filesystem::read_symlink(root + "/" + std::to_string(pid) + "/exe", error);
    if (!error) info.executable = exe.string();
    return info;
}

}  // namespace tavlin::platform
