#include "platform/posix/posix_power.h"

#include <limits.h>
#include <unistd.h>

#include <utility>

#include "base/file_io.h"
#include "base/strings.h"

namespace tavlin {

namespace {

// Far more than any machine-info file holds; a larger one is not read.
constexpr std::size_t maxMachineInfoBytes = 64 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

// One shell-style value: quotes removed, escapes resolved, blanks outside quotes at the ends dropped.
std::string unquotedValue(std::string_view raw) {
    std::string out;
    size_t keptEnd = 0;  // the length of `out` up to its last character that is not an unquoted blank
    char quote = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (quote == '\'') {
            if (c == '\'') {
                quote = 0;
            } else {
                out += c;
            }
            keptEnd = out.size();
        } else if (quote == '"') {
            if (c == '"') {
                quote = 0;
            } else if (c == '\\' && i + 1 < raw.size() &&
                       std::string_view("\"\\`$").find(raw[i + 1]) != std::string_view::npos) {
                out += raw[++i];
            } else {
                out += c;
            }
            keptEnd = out.size();
        } else if (c == '\'' || c == '"') {
            quote = c;
            keptEnd = out.size();
        } else if (c == '\\' && i + 1 < raw.size()) {
            out += raw[++i];
            keptEnd = out.size();
        } else if (isBlank(c)) {
            if (!out.empty()) out += c;
        } else {
            out += c;
            keptEnd = out.size();
        }
    }
    out.resize(keptEnd);
    return out;
}

}  // namespace

const char* const PosixPower::noLoginManagerError = "no login manager is reachable";

PosixPower::PosixPower() : PosixPower(Options{}) {}

PosixPower::PosixPower(Options options) : options_(std::move(options)) {}

std::string PosixPower::computerName() {
    if (const FileReadResult text = readWholeFile(options_.machineInfoFile, maxMachineInfoBytes)) {
        if (auto pretty = prettyHostName(text.data)) return *pretty;
    }
    return options_.hostName ? options_.hostName() : systemHostName();
}

PowerActionResult PosixPower::lockScreen() {
    return {false, noLoginManagerError};
}

PowerActionResult PosixPower::sleep() {
    return {false, noLoginManagerError};
}

std::optional<std::string> PosixPower::prettyHostName(std::string_view machineInfo) {
    std::optional<std::string> found;
    while (!machineInfo.empty()) {
        const size_t end = machineInfo.find('\n');
        std::string_view line = trimmedView(machineInfo.substr(0, end));
        machineInfo.remove_prefix(end == std::string_view::npos ? machineInfo.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos || trimmedView(line.substr(0, equals)) != "PRETTY_HOSTNAME")
            continue;
        // A later assignment overrides an earlier one, as when the file is sourced.
        found = unquotedValue(line.substr(equals + 1));
    }
    if (!found || trimmedView(*found).empty()) return std::nullopt;
    return found;
}

std::string PosixPower::systemHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return std::string(name);
}

}  // namespace tavlin
