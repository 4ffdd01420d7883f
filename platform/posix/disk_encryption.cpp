#include "platform/disk_encryption.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace tavlin::platform {

namespace {

namespace fs = std::filesystem;

// Real stacks (LVM on LUKS on a partition, with a cache or RAID layer) are a handful of devices deep
// and wide; anything past these is not a stack we can judge.
constexpr int maxDepth = 16;
constexpr size_t maxDevices = 256;
// The attributes read here are short (a device-mapper uuid is at most 128 bytes).
constexpr size_t maxAttributeBytes = 512;

// The whole of a small sysfs attribute; none when it cannot be opened or read.
std::optional<std::string> readAttribute(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text(maxAttributeBytes, '\0');
    size_t filled = 0;
    bool failed = false;
    while (filled < text.size()) {
        const ssize_t got = ::read(fd, text.data() + filled, text.size() - filled);
        if (got < 0) {
            failed = true;
            break;
        }
        if (got == 0) break;
        filled += static_cast<size_t>(got);
    }
    ::close(fd);
    if (failed) return std::nullopt;
    text.resize(filled);
    return text;
}

enum class Presence { absent, present, unreadable };

Presence presenceOf(const fs::path& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (status.type() == fs::file_type::not_found) return Presence::absent;
    if (error) return Presence::unreadable;
    return Presence::present;
}

class Walk {
  public:
    DiskEncryption device(const fs::path& entry, int depth) {
        std::error_code error;
        const fs::path node = fs::canonical(entry, error);
        if (error) return DiskEncryption::undetermined;
        if (const auto known = judged_.find(node); known != judged_.end()) {
            // Still being judged further up: the slaves lead round in a circle.
            return known->second.value_or(DiskEncryption::undetermined);
        }
        if (depth > maxDepth || judged_.size() >= maxDevices) return DiskEncryption::undetermined;
        judged_.emplace(node, std::nullopt);
        const DiskEncryption result = judge(node, depth);
        judged_[node] = result;
        return result;
    }

  private:
    DiskEncryption judge(const fs::path& node, int depth) {
        switch (presenceOf(node / "dm")) {
            case Presence::unreadable:
                return DiskEncryption::undetermined;
            case Presence::present: {
                const auto uuid = readAttribute(node / "dm" / "uuid");
                if (!uuid) return DiskEncryption::undetermined;
                if (std::string_view(*uuid).starts_with("CRYPT-")) return DiskEncryption::on;
                break;
            }
            case Presence::absent:
                break;
        }

        const fs::path slaves = node / "slaves";
        switch (presenceOf(slaves)) {
            case Presence::absent:
                return DiskEncryption::off;  // a partition
            case Presence::unreadable:
                return DiskEncryption::undetermined;
            case Presence::present:
                break;
        }
        bool any = false;
        bool undetermined = false;
        std::error_code error;
        for (fs::directory_iterator slave(slaves, error), end; !error && slave != end;
             slave.increment(error)) {
            any = true;
            switch (device(slave->path(), depth + 1)) {
                case DiskEncryption::off:
                    return DiskEncryption::off;
                case DiskEncryption::undetermined:
                    undetermined = true;
                    break;
                case DiskEncryption::on:
                    break;
            }
        }
        if (error) return DiskEncryption::undetermined;
        if (!any) return DiskEncryption::off;  // a whole plain disk
        return undetermined ? DiskEncryption::undetermined : DiskEncryption::on;
    }

    // Every device met, by its resolved folder; none while it is still being judged.
    std::map<fs::path, std::optional<DiskEncryption>> judged_;
};

}  // namespace

DiskEncryption diskEncryptionOf(const fs::path& sysfsRoot, unsigned major, unsigned minor) {
    const fs::path entry =
        sysfsRoot / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
    if (presenceOf(entry) != Presence::present) return DiskEncryption::undetermined;
    return Walk().device(entry, 0);
}

DiskEncryption rootDiskEncryption(const fs::path& sysfsRoot) {
    struct stat root {};
    if (::stat("/", &root) != 0) return DiskEncryption::undetermined;
    return diskEncryptionOf(sysfsRoot, ::major(root.st_dev), ::minor(root.st_dev));
}

}  // namespace tavlin::platform
