// The virtual microphone driver: a plug-in with two fixed devices joined by a ring of samples. Audio
// played into the feed device comes out of the microphone device.
#pragma once

#include "mic-driver/host/plugin_interface.h"

namespace tavlin::corvane_mic {

// The seven objects; every other identifier is a bad object.
inline constexpr hal::AudioObjectID kObjectPlugIn = 1;
inline constexpr hal::AudioObjectID kObjectMicDevice = 2;
inline constexpr hal::AudioObjectID kObjectMicStream = 3;
inline constexpr hal::AudioObjectID kObjectMicVolume = 4;
inline constexpr hal::AudioObjectID kObjectMicMute = 5;
inline constexpr hal::AudioObjectID kObjectFeedDevice = 6;
inline constexpr hal::AudioObjectID kObjectFeedStream = 7;

inline constexpr hal::Float64 kSampleRate = 48000.0;

// The driver's version: a decimal integer that grows with each release the program carries, so that an
// older published driver can be told apart.
inline constexpr unsigned kBundleVersion = 1;

}  // namespace tavlin::corvane_mic

// The factory, the library's only exported symbol: the driver reference when asked for the
// audio-server plug-in type, null otherwise. The reference count stays as it is.
extern "C" __attribute__((visibility("default"))) void* CorvaneMicPlugInFactory(
    tavlin::hal::CFAllocatorRef allocator, tavlin::hal::CFUUIDRef requestedTypeUUID);
