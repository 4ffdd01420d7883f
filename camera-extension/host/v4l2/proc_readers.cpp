#include "camera-extension/host/v4l2/proc_readers.h"

#include <sys/stat.h>

#include "platform/process_info.h"

namespace tavlin::camhost {

std::set<int32_t> processesHolding(const std::string& path, const std::string& procRoot, int32_t except) {
    std::set<int32_t> holders;
    struct stat target {};
    if (::stat(path.c_str(), &target) != 0) return holders;
    for (const int32_t pid : platform::processIdsIn(procRoot)) {
        if (pid == except) continue;
        for (const auto& [number, link] : platform::openDescriptorsIn(pid, procRoot)) {
            // stat follows the link to the file itself, so a device node matches by its identity.
            struct stat held {};
            if (::stat(link.c_str(), &held) == 0 && held.st_dev == target.st_dev && held.st_ino == target.st_ino) {
                holders.insert(pid);
                break;
            }
        }
    }
    return holders;
}

}  // namespace tavlin::camhost
