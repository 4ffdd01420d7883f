#pragma once

#include <optional>
#include <string>

namespace tavlin::platform {

// The kind of case this computer comes in, by the firmware's SMBIOS chassis type.
enum class MachineKind { laptop, miniPC, desktop };

// The firmware's chassis type number; none when it cannot be read.
std::optional<int> chassisType();
// The same read from a file of the form of /sys/class/dmi/id/chassis_type (tests hand in their own).
std::optional<int> chassisTypeIn(const std::string& path);

// Portable types (portable, laptop, notebook, hand-held, sub-notebook, tablet, convertible,
// detachable) are laptops, type 35 is a mini PC, everything else and an unreadable type a desktop.
MachineKind machineKind(std::optional<int> chassisType);

}  // namespace tavlin::platform
