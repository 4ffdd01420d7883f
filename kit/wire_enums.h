#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "kit/enum_support.h"

namespace tavlin {

// Over which kind of link a phone reaches this computer.
enum class CVTransportKind : uint8_t { usb, awdl, lan, relay };

template <>
struct EnumInfo<CVTransportKind> {
    static constexpr std::array all = {CVTransportKind::usb, CVTransportKind::awdl, CVTransportKind::lan,
                                       CVTransportKind::relay};
    static constexpr std::array<std::string_view, 4> raw = {"usb", "awdl", "lan", "relay"};
};

// Packet code: case position plus one; 0 is never valid.
constexpr uint8_t code(CVTransportKind kind) { return static_cast<uint8_t>(caseIndex(kind) + 1); }
constexpr std::optional<CVTransportKind> transportKindFromCode(uint8_t code) {
    if (code == 0) return std::nullopt;
    return fromIndex<CVTransportKind>(code - 1u);
}
int sortRank(CVTransportKind kind);
std::string_view label(CVTransportKind kind);
std::string_view labelZh(CVTransportKind kind);

// Whether the computer is at a normal desktop, locked, or at the login window.
enum class CVSessionMode : uint8_t { desktop, locked, preLogin };

template <>
struct EnumInfo<CVSessionMode> {
    static constexpr std::array all = {CVSessionMode::desktop, CVSessionMode::locked, CVSessionMode::preLogin};
    static constexpr std::array<std::string_view, 3> raw = {"desktop", "locked", "preLogin"};
};

constexpr uint8_t code(CVSessionMode mode) { return static_cast<uint8_t>(caseIndex(mode)); }
constexpr std::optional<CVSessionMode> sessionModeFromCode(uint8_t code) { return fromIndex<CVSessionMode>(code); }
std::string_view shortCode(CVSessionMode mode);
constexpr bool isRestricted(CVSessionMode mode) { return mode != CVSessionMode::desktop; }
// Always gives a mode: "p"/"prelogin"/"pre_login" → preLogin, "l"/"locked" → locked, else desktop.
CVSessionMode parseLenient(const std::optional<std::string_view>& text);

// The two directions of the sealed UDP channel; the raw value's four bytes, most significant
// first, are the ASCII letters of the nonce prefix.
enum class CVPacketDirection : uint32_t {
    clientToServer = 0x43564332,  // "CVC2"
    serverToClient = 0x43565332,  // "CVS2"
};

template <>
struct EnumInfo<CVPacketDirection> {
    static constexpr std::array all = {CVPacketDirection::clientToServer, CVPacketDirection::serverToClient};
};


}  // namespace tavlin
