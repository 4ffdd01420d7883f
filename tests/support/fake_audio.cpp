#include "tests/support/fake_audio.h"

#include <cstdio>
#include <utility>

namespace tavlin {

std::optional<AudioOutput> FakeAudio::defaultOutput() {
    return state_.snapshot().output;
}

bool FakeAudio::setOutputVolume(uint32_t outputID, double volume) {
    return state_.withLock([&](State& s) {
        char line[64];
        std::snprintf(line, sizeof line, "VOLUME %u %g", outputID, volume);
        s.writes.emplace_back(line);
        if (s.volumeRefused || !s.output || s.output->id != outputID || !s.output->volume) return false;
        s.output->volume = volume;
        return true;
    });
}

bool FakeAudio::setOutputMute(uint32_t outputID, bool muted) {
    return state_.withLock([&](State& s) {
        s.writes.push_back("MUTE " + std::to_string(outputID) + (muted ? " 1" : " 0"));
        if (s.muteRefused || !s.output || s.output->id != outputID || !s.output->muted) return false;
        s.output->muted = muted;
        return true;
    });
}

std::optional<std::vector<AudioPlaybackStream>> FakeAudio::playbackStreams() {
    return state_.snapshot().streams;
}

void FakeAudio::setOutput(std::optional<AudioOutput> output) {
    state_.withLock([&](State& s) { s.output = std::move(output); });
}

void FakeAudio::setVolumeRefused(bool refused) {
    state_.withLock([&](State& s) { s.volumeRefused = refused; });
}

void FakeAudio::setMuteRefused(bool refused) {
    state_.withLock([&](State& s) { s.muteRefused = refused; });
}

void FakeAudio::setStreams(std::optional<std::vector<AudioPlaybackStream>> streams) {
    state_.withLock([&](State& s) { s.streams = std::move(streams); });
}

std::vector<std::string> FakeAudio::writes() const {
    return state_.snapshot().writes;
}

}  // namespace tavlin
