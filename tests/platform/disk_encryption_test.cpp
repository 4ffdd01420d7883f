#include "platform/disk_encryption.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace tavlin::platform {
namespace {

namespace fs = std::filesystem;

// A sysfs tree of our own, laid out as the kernel's: device folders under devices/, linked from
// dev/block/MAJ:MIN, each stacked device naming what it sits on by links in its slaves folder.
class FakeSysfs {
  public:
    fs::path root() const { return dir_.path() / "sys"; }

    // A whole disk (with its empty slaves folder) and one partition of it.
    void disk(const std::string& name, unsigned major, unsigned partition) {
        fs::create_directories(folder(name) / "slaves");
        link(name, major, 0);
        fs::create_directories(folder(name + "/" + name + std::to_string(partition)));
        link(name + "/" + name + std::to_string(partition), major, partition);
    }
    // A device-mapper device with its uuid over the devices below.
    void mapped(const std::string& name, unsigned minor, const std::string& uuid,
                const std::vector<std::string>& below) {
        fs::create_directories(folder(name) / "dm");
        std::ofstream(folder(name) / "dm" / "uuid") << uuid << "\n";
        link(name, 254, minor);
        slaves(name, below);
    }
    void slaves(const std::string& name, const std::vector<std::string>& below) {
        fs::create_directories(folder(name) / "slaves");
        for (const auto& lower : below) {
            const fs::path at = folder(name) / "slaves" / fs::path(lower).filename();
            fs::create_directory_symlink(fs::relative(folder(lower), at.parent_path()), at);
        }
    }
    fs::path folder(const std::string& name) const { return root() / "devices" / "block" / name; }

  private:
    void link(const std::string& name, unsigned major, unsigned minor) {
        const fs::path at = root() / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
        fs::create_directories(at.parent_path());
        fs::create_directory_symlink(fs::relative(folder(name), at.parent_path()), at);
    }

    TempDir dir_{"tavlin-sysfs"};
};

struct Case {
    const char* name;
    std::function<void(FakeSysfs&)> build;
    unsigned major;
    unsigned minor;
    DiskEncryption expected;
};

const std::string luksUuid = "CRYPT-LUKS2-4f0c1e2d9a8b4c7d8e6f5a4b3c2d1e0f-luks-4f0c1e2d";

TEST(DiskEncryption, TheWalkDownTheSlavesFindsDmCryptOrEndsAtPlainDisks) {
    const std::vector<Case> cases = {
        {"plain partition", [](FakeSysfs& s) { s.disk("sda", 8, 2); }, 8, 2, DiskEncryption::off},
        {"plain whole disk", [](FakeSysfs& s) { s.disk("sda", 8, 2); }, 8, 0, DiskEncryption::off},
        {"luks over a partition",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
         },
         254, 0, DiskEncryption::on},
        {"lvm on luks",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
             s.mapped("dm-1", 1, "LVM-Xa8fQ2rT0aVbN3kLmP9sD4fG6hJ1kL2zXc5vB7nM8qW0eR3tY6uI9oP2aS5dF8gH",
                      {"dm-0"});
         },
         254, 1, DiskEncryption::on},
        {"lvm without encryption",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-1", 1, "LVM-Xa8fQ2rT0aVbN3kLmP9sD4fG6hJ1kL2z", {"sda/sda2"});
         },
         254, 1, DiskEncryption::off},
        {"lvm over an encrypted and a plain disk",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.disk("sdb", 16, 1);
             s.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
             s.mapped("dm-1", 1, "LVM-two", {"dm-0", "sdb/sdb1"});
         },
         254, 1, DiskEncryption::off},
        {"no sysfs", [](FakeSysfs&) {}, 8, 2, DiskEncryption::undetermined},
        {"no such device", [](FakeSysfs& s) { s.disk("sda", 8, 2); }, 8, 3, DiskEncryption::undetermined},
        {"unreadable uuid",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
             // Root reads any file: a folder in the uuid's place is what cannot be read.
             fs::remove(s.folder("dm-0") / "dm" / "uuid");
             fs::create_directory(s.folder("dm-0") / "dm" / "uuid");
         },
         254, 0, DiskEncryption::undetermined},
        {"missing uuid under lvm",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
             fs::remove(s.folder("dm-0") / "dm" / "uuid");
             s.mapped("dm-1", 1, "LVM-x", {"dm-0"});
         },
         254, 1, DiskEncryption::undetermined},
        {"cycle of slaves",
         [](FakeSysfs& s) {
             s.mapped("dm-0", 0, "LVM-a", {});
             s.mapped("dm-1", 1, "LVM-b", {"dm-0"});
             s.slaves("dm-0", {"dm-1"});
         },
         254, 1, DiskEncryption::undetermined},
        {"chain deeper than any stack",
         [](FakeSysfs& s) {
             s.disk("sda", 8, 2);
             s.mapped("dm-0", 0, "LVM-0", {"sda/sda2"});
             for (unsigned i = 1; i < 40; ++i)
                 s.mapped("dm-" + std::to_string(i), i, "LVM-" + std::to_string(i),
                          {"dm-" + std::to_string(i - 1)});
         },
         254, 39, DiskEncryption::undetermined},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSysfs sysfs;
        c.build(sysfs);
        EXPECT_EQ(diskEncryptionOf(sysfs.root(), c.major, c.minor), c.expected);
    }
}

TEST(DiskEncryption, TheRootIsTheDeviceHoldingSlash) {
    struct stat root {};
    ASSERT_EQ(::stat("/", &root), 0);
    FakeSysfs sysfs;
    sysfs.disk("sda", 8, 2);
    sysfs.mapped("dm-0", 0, luksUuid, {"sda/sda2"});
    const fs::path entry =
        sysfs.root() / "dev" / "block" /
        (std::to_string(::major(root.st_dev)) + ":" + std::to_string(::minor(root.st_dev)));
    fs::create_directories(entry.parent_path());
    fs::remove(entry);
    fs::create_directory_symlink(fs::relative(sysfs.folder("dm-0"), entry.parent_path()), entry);
    EXPECT_EQ(rootDiskEncryption(sysfs.root()), DiskEncryption::on);
}

}  // namespace
}  // namespace tavlin::platform
