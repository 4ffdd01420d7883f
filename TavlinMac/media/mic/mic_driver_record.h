#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/audio_devices.h"

namespace tavlin {

// The installation record of the microphone driver: a file in the state directory holding the installed
// driver's version as a decimal number. Its presence means the driver is installed.
inline constexpr std::string_view micDriverRecordName = "CorvaneMic.driver";

// A decimal integer with an optional leading sign, white space around it allowed; none otherwise.
std::optional<int64_t> parseDriverVersion(std::string_view text);

struct MicDriverRecord {
    bool present = false;
    std::optional<int64_t> version;  // none when the record is absent or holds no number
};

MicDriverRecord readMicDriverRecord(const std::filesystem::path& stateDirectory);
// Writes the record atomically; false when that fails.
bool writeMicDriverRecord(const std::filesystem::path& stateDirectory, int64_t version);
// Deletes it; true when it is gone (also when there was none).
bool removeMicDriverRecord(const std::filesystem::path& stateDirectory);

// Whether the published driver is current: both devices found, a microphone not reporting the virtual
// transport of earlier drivers, and an installed version not below the carried one. A record that cannot
// be read counts as outdated while the carried version is known, so a damaged install is offered the
// update; without a carried version nothing is outdated.
bool isDriverUpToDate(AudioDevices& devices, std::optional<int64_t> carriedVersion,
                      std::optional<int64_t> installedVersion);

}  // namespace tavlin
