#include "TavlinMac/prelogin/pre_login_options.h"

#include <system_error>

namespace tavlin {

std::optional<uint16_t> parsePortValue(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const bool negative = text.front() == '-';
    if (negative || text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<uint32_t>(c - '0');
        if (value > 65535) return std::nullopt;
    }
    if (negative && value != 0) return std::nullopt;
    return static_cast<uint16_t>(value);
}

PreLoginOptions parsePreLoginOptions(const std::vector<std::string>& arguments, PreLoginOptions options) {
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        const bool hasNext = i + 1 < arguments.size();
        if (argument == "--users-dir") {
            if (!hasNext) continue;
            std::filesystem::path folder(arguments[++i]);
            if (folder.is_relative()) {
                std::error_code error;
                const auto here = std::filesystem::current_path(error);
                if (!error) folder = here / folder;
            }
            options.usersDir = folder;
        } else if (argument == "--tcp-port" || argument == "--udp-port") {
            if (!hasNext) continue;
            const auto port = parsePortValue(arguments[i + 1]);
            if (!port) continue;  // not consumed: read next as an argument of its own
            ++i;
            (argument == "--tcp-port" ? options.tcpPort : options.udpPort) = *port;
        } else if (argument == "--no-bonjour") {
            options.bonjour = false;
        }
    }
    return options;
}

}  // namespace tavlin
