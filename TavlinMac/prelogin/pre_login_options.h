#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// What the login-window agent is told on its command line.
struct PreLoginOptions {
    std::filesystem::path usersDir;  // one numeric sub-folder per user, each with its device mirror
    uint16_t tcpPort = 0;            // 0: any port
    uint16_t udpPort = 0;
    bool bonjour = true;

    bool operator==(const PreLoginOptions&) const = default;
};

// A port value: decimal digits, optionally after "+", at most 65535; "-" only before zeros (giving 0).
std::optional<uint16_t> parsePortValue(std::string_view text);

// Reads "--users-dir DIR", "--tcp-port N", "--udp-port N" and "--no-bonjour" from arguments[1...] over
// `defaults`; never fails. "--users-dir" takes the next argument whatever it is; a port option takes
// the next one only when it is a port value, else that argument is read as an option in its own
// right. Other arguments are skipped; the last accepted value wins. A relative users folder is taken
// relative to the working directory.
PreLoginOptions parsePreLoginOptions(const std::vector<std::string>& arguments, PreLoginOptions defaults);

}  // namespace tavlin
