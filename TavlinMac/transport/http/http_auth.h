#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "TavlinMac/transport/http/http_request.h"

namespace tavlin {

// The decision on one request head, made before any body byte is read.
struct HTTPAuthOutcome {
    struct allowed {
        std::optional<std::string> deviceID = std::nullopt;  // absent for open and loopback-token requests
        std::optional<std::string> bodyHash =
            std::nullopt;  // trimmed body-hash header, absent when missing or blank
        bool hasNonce = false;
        std::optional<std::string> nonce =
            std::nullopt;  // trimmed nonce header, absent when missing or blank
    };
    struct denied {
        std::string reason;  // the 403 error text
    };
    std::variant<allowed, denied> value;

    bool isAllowed() const { return std::holds_alternative<allowed>(value); }
};

// The loopback management header and the phone's round-trip header.
inline constexpr std::string_view localTokenHeader = "X-CV-Local-Token";
inline constexpr std::string_view roundTripHeader = "x-cv-rtt";

// A header value trimmed of white space and line breaks; absent when missing or nothing is left.
std::optional<std::string> trimmedHeader(const ParsedHTTPHead& head, std::string_view lowerName);

// The round-trip milliseconds of "x-cv-rtt" when it is a decimal integer from 0 to 4,999.
std::optional<int> roundTripMilliseconds(const ParsedHTTPHead& head);

// Whether the head announces a body (chunked, or a Content-Length above 0).
bool declaresBody(const ParsedHTTPHead& head);

// A nonce-carrying or GET request may only carry a body that a body hash covers: checked on what the
// head declares (before reading) and on the body read.
bool needsBodyHash(const HTTPAuthOutcome::allowed& outcome, std::string_view method);
bool bodyPassesCheck(const HTTPAuthOutcome::allowed& outcome, std::string_view method,
                     std::span<const uint8_t> body);

}  // namespace tavlin
