#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace tavlin::pulse_test {

// Another program that plays a sine tone (float stereo, 48 kHz) into a sink, over and over, until
// destroyed.
class TonePlayer {
  public:
    TonePlayer(double frequency, const std::string& sink, float amplitude = 0.5f) {
        const std::string file = dir_.path().string() + "/tone.raw";
        // One second holds a whole number of periods for the frequencies the tests use.
        std::vector<float> samples(48000 * 2);
        for (size_t i = 0; i < 48000; ++i)
            samples[2 * i] = samples[2 * i + 1] =
                amplitude * float(std::sin(2 * M_PI * frequency * double(i) / 48000.0));
        FILE* out = std::fopen(file.c_str(), "wb");
        if (!out) return;
        std::fwrite(samples.data(), sizeof(float), samples.size(), out);
        std::fclose(out);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        std::vector<std::string> args = {
            "sh", "-c",
            "while :; do cat '" + file + "'; done | pacat --playback --device=" + sink +
                " --format=float32le --rate=48000 --channels=2 --client-name=tavlin-tone"};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&pid_, "sh", nullptr, &attributes, argv.data(), environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attributes);
    }
    ~TonePlayer() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGTERM);
        int status = 0;
        ::waitpid(pid_, &status, 0);
    }
    TonePlayer(const TonePlayer&) = delete;
    TonePlayer& operator=(const TonePlayer&) = delete;

    bool started() const { return pid_ > 0; }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
};

// Sink name to index, from the output of `pactl list short sinks`.
inline std::map<std::string, std::string> sinksByName(const std::string& shortList) {
    std::map<std::string, std::string> out;
    std::istringstream lines(shortList);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, name;
        fields >> index >> name;
        if (!name.empty()) out[name] = index;
    }
    return out;
}

// The index of a sink by name, from pactl.
inline std::optional<std::string> sinkIndex(const std::string& name) {
    const auto sinks = pactl("list short sinks");
    if (!sinks) return std::nullopt;
    const auto byName = sinksByName(*sinks);
    const auto it = byName.find(name);
    if (it == byName.end()) return std::nullopt;
    return it->second;
}

// The sink indices that the streams of `application` play into, from the output of `pactl list sink-inputs`.
inline std::vector<std::string> applicationSinks(const std::string& sinkInputs,
                                                 const std::string& application) {
    std::vector<std::string> result;
    std::istringstream lines(sinkInputs);
    std::string line, sink;
    while (std::getline(lines, line)) {
        const auto at = line.find("Sink: ");
        if (at != std::string::npos) sink = line.substr(at + 6);
        if (line.find("application.name = \"" + application + "\"") != std::string::npos)
            result.push_back(sink);
    }
    return result;
}

// The sink indices the player's stream (client "tavlin-tone") plays into, from pactl.
inline std::vector<std::string> toneSinks() {
    return applicationSinks(pactl("list sink-inputs").value_or(""), "tavlin-tone");
}

// The dominant frequency of a stretch of mono samples, by counting rising zero crossings.
inline double crossingFrequency(const std::vector<float>& samples, double rate) {
    size_t crossings = 0;
    size_t first = 0, last = 0;
    for (size_t i = 1; i < samples.size(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    return double(crossings - 1) * rate / double(last - first);
}

}  // namespace tavlin::pulse_test
