#pragma once

#include <filesystem>

namespace tavlin::platform {

// Whether the disk under a file system is encrypted (dm-crypt), as the kernel's sysfs shows it.
enum class DiskEncryption { off, on, undetermined };

// The block device (major:minor) is looked up under <sysfsRoot>/dev/block/MAJ:MIN and walked down through its
// "slaves" folders; a device-mapper uuid (dm/uuid) beginning "CRYPT-" anywhere on the way means on; a walk
// that ends at plain disks with none means off; anything unreadable (missing sysfs, unreadable uuid) means
// undetermined. A device over several others (a volume group over two disks) is on only when every way down
// passes an encrypted one: a single plain way down is off. A partition (no dm/, no slaves folder) is a plain
// disk. The walk is bounded: a cycle of slaves, or a chain deeper or wider than any real stack, is
// undetermined.
DiskEncryption diskEncryptionOf(const std::filesystem::path& sysfsRoot, unsigned major, unsigned minor);
// The device holding "/" (stat of "/"), through diskEncryptionOf.
DiskEncryption rootDiskEncryption(const std::filesystem::path& sysfsRoot = "/sys");

}  // namespace tavlin::platform
