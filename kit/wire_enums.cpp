#include "kit/wire_enums.h"

#include <string>

#include "base/strings.h"

namespace tavlin {

int sortRank(CVTransportKind kind) {
    switch (kind) {
        case CVTransportKind::usb: return 0;
        case CVTransportKind::awdl: return 2;
        case CVTransportKind::lan: return 1;
        case CVTransportKind::relay: return 3;
    }
    return 3;
}

std::string_view label(CVTransportKind kind) {
    switch (kind) {
        case CVTransportKind::usb: return "USB";
        case CVTransportKind::awdl: return "Peer-to-Peer";
        case CVTransportKind::lan: return "Wi-Fi";
        case CVTransportKind::relay: return "Tunnel";
    }
    return "";
}

std::string_view labelZh(CVTransportKind kind) {
    switch (kind) {
        case CVTransportKind::usb: return "USB 直连";
        case CVTransportKind::awdl: return "AWDL 直连";
        case CVTransportKind::lan: return "局域网 Wi-Fi";
        case CVTransportKind::relay: return "远程隧道";
    }
    return "";
}

std::string_view shortCode(CVSessionMode mode) {
    switch (mode) {
        case CVSessionMode::desktop: return "d";
        case CVSessionMode::locked: return "l";
        case CVSessionMode::preLogin: return "p";
    }
    return "d";
}

CVSessionMode parseLenient(const std::optional<std::string_view>& text) {
    if (!text) return CVSessionMode::desktop;
    const std::string lower = asciiLowercased(trimmedView(*text));
    if (lower == "p" || lower == "prelogin" || lower == "pre_login") return CVSessionMode::preLogin;
    if (lower == "l" || lower == "locked") return CVSessionMode::locked;
    return CVSessionMode::desktop;
}

}  // namespace tavlin
