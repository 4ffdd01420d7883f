#include "TavlinMac/media/mic/mic_devices.h"

#include <string>

namespace tavlin {

namespace {

template <size_t N>
std::optional<AudioDeviceID> firstFound(AudioDevices& devices, const std::array<std::string_view, N>& uids) {
    for (std::string_view uid : uids)
        if (auto device = devices.deviceForUID(std::string(uid))) return device;
    return std::nullopt;
}

}  // namespace

std::optional<AudioDeviceID> findMicDevice(AudioDevices& devices) {
    return firstFound(devices, micDeviceUIDs);
}

std::optional<AudioDeviceID> findFeedDevice(AudioDevices& devices) {
    return firstFound(devices, feedDeviceUIDs);
}

bool isDriverLoaded(AudioDevices& devices) {
    return findMicDevice(devices) && findFeedDevice(devices);
}

}  // namespace tavlin
