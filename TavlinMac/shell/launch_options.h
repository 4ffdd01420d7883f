#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/shell/app_language.h"

namespace tavlin {

// The switches tests, page snapshots and local experiments pass on the command line. None of them
// is saved; a launch without them is a normal user launch.
struct LaunchOptions {
    std::optional<int64_t> testTCPPort;
    std::optional<std::filesystem::path> stateDir;
    std::optional<std::filesystem::path> snapshotDir;
    std::optional<AppLanguage> languageOverride;
    bool openOffscreen = false;

    bool operator==(const LaunchOptions&) const = default;

    // Element 0 (the program path) is skipped. Never fails: what does not read is ignored.
    static LaunchOptions parse(const std::vector<std::string>& arguments);

    // A test port, a state or snapshot directory, or the off-screen window. The language does not count.
    bool hasTestOverrides() const {
        return testTCPPort.has_value() || stateDir.has_value() || snapshotDir.has_value() || openOffscreen;
    }

    // The UDP port that goes with the test port: N + 1, computed without overflow; none when N + 1
    // does not fit a 64-bit integer.
    std::optional<int64_t> testUDPPort() const;

    // An optional sign and one or more ASCII digits, nothing else, within a signed 64-bit integer.
    static std::optional<int64_t> readDecimal(std::string_view text);
};

}  // namespace tavlin
