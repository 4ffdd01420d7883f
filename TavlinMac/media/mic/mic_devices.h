#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "platform/audio_devices.h"

namespace tavlin {

// The identities under which the microphone driver publishes its two devices: the current ones first,
// then those of earlier releases that are still recognized. The devices are found by these alone, never
// by a name a device shows, so no other device can become the default input in the microphone's place.
inline constexpr std::array<std::string_view, 2> micDeviceUIDs{"com.corvane.pro.mic.input",
                                                              "com.oxenfold.tavlin.mic.input"};
inline constexpr std::array<std::string_view, 2> feedDeviceUIDs{"com.corvane.pro.mic.feed",
                                                               "com.oxenfold.tavlin.mic.feed"};

// The first device found under the microphone's UIDs, in order.
std::optional<AudioDeviceID> findMicDevice(AudioDevices& devices);
// The first device found under the feed's UIDs, in order.
std::optional<AudioDeviceID> findFeedDevice(AudioDevices& devices);
// Both devices are there.
bool isDriverLoaded(AudioDevices& devices);

}  // namespace tavlin
