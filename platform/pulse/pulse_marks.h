#pragma once

#include <pulse/proplist.h>

#include <cstring>
#include <string>

// How this program marks what it loads and opens on the sound server, and how it knows them again.
namespace tavlin::pulse_marks {

// The null sink that a muting capture plays every other program into while the phone plays the sound.
inline constexpr const char* muteSinkName = "tavlin_speaker_mute";
// The property that marks the mute sinks this program loads; its value is the program's version.
inline constexpr const char* muteSinkProperty = "tavlin.speaker.version";
// The property that marks this program's own capture streams, which are no demand for a device.
inline constexpr const char* captureProperty = "tavlin.capture";
// What builds that did not mark their mute sink described it with.
inline constexpr const char* legacyDescription = "Corvane Wireless Speaker";

// Whether a device or stream carries a property of this program.
inline bool hasProgramMark(const pa_proplist* properties) {
    if (!properties) return false;
    void* state = nullptr;
    while (const char* key = pa_proplist_iterate(properties, &state))
        if (std::strncmp(key, "tavlin.", 7) == 0) return true;
    return false;
}

// Whether a sink is a mute sink of this program, of this build or an older one. Another program's sink
// of the same name is not.
inline bool isOurMuteSink(const char* sinkName, const char* description, const pa_proplist* properties) {
    if (properties && pa_proplist_contains(properties, muteSinkProperty) == 1) return true;
    return sinkName && std::strcmp(sinkName, muteSinkName) == 0 && description &&
           std::strcmp(description, legacyDescription) == 0;
}

// Whether a sink belongs to this program at all (a mute sink, the microphone's feed): never the output
// that system sound is captured from.
inline bool isProgramSink(const char* sinkName, const char* description, const pa_proplist* properties) {
    if (isOurMuteSink(sinkName, description, properties)) return true;
    return hasProgramMark(properties);
}

}  // namespace tavlin::pulse_marks
