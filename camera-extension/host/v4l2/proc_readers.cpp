#include "camera-extension/host/v4l2/proc_readers.h"

#include <sys/stat.h>

#include <charconv>
#include <filesystem>

namespace tavlin::camhost {

std::set<int32_t> processesHolding(const std::string& path, const std::string& procRoot, int32_t except) {
    std::set<int32_t> holders;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return holders;
    std::error_code error;
    for (const auto& process : std::filesystem::directory_iterator(procRoot, error)) {
        const auto name = process.path().filename().string();
        int32_t pid = 0;
        const auto [end, parsed] = std::from_chars(name.data(), name.data() + name.size(), pid);
        if (parsed != std::errc() || end != name.data() + name.size() || pid == except) continue;
        std::error_code fdError;
        for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
            // stat follows the link to the file itself, so a device node matches by its identity.
            struct stat held {};
            if (::stat(fd.path().c_str(), &held) == 0 && held.st_dev == target.st_dev &&
                held.st_ino == target.st_ino) {
                holders.insert(pid);
                break;
            }
        }
    }
    return holders;
}

}  // namespace tavlin::camhost
