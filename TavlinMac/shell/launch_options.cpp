#include "TavlinMac/shell/launch_options.h"

#include <limits>

namespace tavlin {

std::optional<int64_t> LaunchOptions::readDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulate towards the negative side, which holds one value more than the positive side.
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        int64_t digit = c - '0';
        if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (negative) return value;
    if (value == std::numeric_limits<int64_t>::min()) return std::nullopt;
    return -value;
}

std::optional<int64_t> LaunchOptions::testUDPPort() const {
    if (!testTCPPort) return std::nullopt;
    int64_t next = 0;
    if (__builtin_add_overflow(*testTCPPort, int64_t{1}, &next)) return std::nullopt;
    return next;
}

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    LaunchOptions options;
    const size_t count = arguments.size();
    for (size_t i = 1; i < count; ++i) {
        const std::string& argument = arguments[i];
        const bool hasValue = i + 1 < count;
        if (argument == "-cvTestPorts") {
            if (!hasValue) continue;
            auto port = readDecimal(arguments[i + 1]);
            if (port && *port > 0) {
                options.testTCPPort = port;
                ++i;
            }
        } else if (argument == "-cvStateDir") {
            if (!hasValue) continue;
            options.stateDir = std::filesystem::path(arguments[++i]);
        } else if (argument == "-cvSnapshotDir") {
            if (!hasValue) continue;
            options.snapshotDir = std::filesystem::path(arguments[++i]);
        } else if (argument == "-cvLang") {
            if (!hasValue) continue;
            if (auto language = appLanguageFromRaw(arguments[i + 1])) {
                options.languageOverride = language;
                ++i;
            }
        } else if (argument == "-cvOpenOffscreen") {
            options.openOffscreen = true;
        }
    }
    return options;
}

}  // namespace tavlin
