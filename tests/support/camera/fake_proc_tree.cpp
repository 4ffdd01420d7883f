#include "tests/support/camera/fake_proc_tree.h"

#include <filesystem>
#include <fstream>

namespace tavlin {

void FakeProcTree::addProcess(int32_t pid, uint32_t uid, const std::string& executable) {
    const auto dir = dir_.path() / std::to_string(pid);
    std::filesystem::create_directories(dir / "fd");
    const auto name = std::filesystem::path(executable).filename().string().substr(0, 15);
    std::ofstream(dir / "stat") << pid << " (" << name << ") S 1 " << pid << " " << pid << " 0\n";
    std::ofstream(dir / "status") << "Name:\t" << name << "\nUmask:\t0022\nState:\tS (sleeping)\nUid:\t"
                                  << uid << "\t" << uid << "\t" << uid << "\t" << uid << "\n";
    std::ofstream(dir / "cmdline") << executable << '\0';
    std::error_code ignored;
    std::filesystem::remove(dir / "exe", ignored);
    std::filesystem::create_symlink(executable, dir / "exe");
}

void FakeProcTree::addDescriptor(int32_t pid, int fd, const std::string& target) {
    const auto link = dir_.path() / std::to_string(pid) / "fd" / std::to_string(fd);
    std::error_code ignored;
    std::filesystem::remove(link, ignored);
    std::filesystem::create_symlink(target, link);
}

void FakeProcTree::removeProcess(int32_t pid) {
    std::filesystem::remove_all(dir_.path() / std::to_string(pid));
}

}  // namespace tavlin
