#include "platform/process_info.h"

#include <cstdio>
#include <fstream>
#include <string>

namespace tavlin::platform {

namespace {

// /proc files of one process are small; nothing past this is read.
constexpr size_t maxProcFileBytes = 64 * 1024;

std::optional<std::string> readProcFile(int32_t pid, const char* file) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string text;
    text.resize(maxProcFileBytes);
    in.read(text.data(), std::streamsize(maxProcFileBytes));
    text.resize(size_t(in.gcount()));
    return text;
}

}  // namespace

std::optional<ProcessInfo> processInfo(int32_t pid) {
    if (pid < 1) return std::nullopt;
    // "pid (comm) state ppid ...": the command name may hold spaces and parentheses, so the fields
    // after it start behind the last ')'.
    const auto stat = readProcFile(pid, "stat");
    if (!stat) return std::nullopt;
    const size_t open = stat->find('(');
    const size_t close = stat->rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return std::nullopt;
    ProcessInfo info;
    const std::string rest = stat->substr(close + 1);
    char state = 0;
    long parent = 0;
    if (std::sscanf(rest.c_str(), " %c %ld", &state, &parent) != 2) return std::nullopt;
    info.parentPid = static_cast<int32_t>(parent);
    info.name = stat->substr(open + 1, close - open - 1);
    // The short name is cut at 15 bytes; the first argument has the whole file name.
    if (const auto cmdline = readProcFile(pid, "cmdline"); cmdline && !cmdline->empty()) {
        std::string program = cmdline->substr(0, cmdline->find('\0'));
        if (const size_t slash = program.rfind('/'); slash != std::string::npos) program.erase(0, slash + 1);
        if (!program.empty()) info.name = program;
    }
    return info;
}

}  // namespace tavlin::platform
