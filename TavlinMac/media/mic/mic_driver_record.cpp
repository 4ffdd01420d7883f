#include "TavlinMac/media/mic/mic_driver_record.h"

#include <charconv>
#include <string>
#include <system_error>

#include "TavlinMac/media/mic/mic_devices.h"
#include "base/file_io.h"
#include "base/strings.h"

namespace tavlin {

namespace {

// The record holds a short number; anything larger is no record of ours.
constexpr size_t maxRecordBytes = 64;

std::filesystem::path recordPath(const std::filesystem::path& stateDirectory) {
    return stateDirectory / std::string(micDriverRecordName);
}

}  // namespace

std::optional<int64_t> parseDriverVersion(std::string_view text) {
    text = trimmedView(text);
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (text.empty() || text.front() == '+') return std::nullopt;
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 10);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

MicDriverRecord readMicDriverRecord(const std::filesystem::path& stateDirectory) {
    MicDriverRecord record;
    std::error_code error;
    const std::filesystem::path path = recordPath(stateDirectory);
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return record;
    record.present = true;
    FileReadOptions options;
    options.followLinks = false;
    const FileReadResult read = readWholeFile(path, maxRecordBytes, options);
    if (read) record.version = parseDriverVersion(read.data);
    return record;
}

bool writeMicDriverRecord(const std::filesystem::path& stateDirectory, int64_t version) {
    return !writeFileAtomically(recordPath(stateDirectory), std::to_string(version) + "\n", 0644);
}

bool removeMicDriverRecord(const std::filesystem::path& stateDirectory) {
    std::error_code error;
    std::filesystem::remove(recordPath(stateDirectory), error);
    return !error;
}

bool isDriverUpToDate(AudioDevices& devices, std::optional<int64_t> carriedVersion,
                      std::optional<int64_t> installedVersion) {
    const auto mic = findMicDevice(devices);
    if (!mic || !findFeedDevice(devices)) return false;
    if (devices.transportType(*mic) == transportVirtual) return false;
    if (!carriedVersion) return true;
    if (!installedVersion) return false;
    return *installedVersion >= *carriedVersion;
}

}  // namespace tavlin
