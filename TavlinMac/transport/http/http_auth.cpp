#include "TavlinMac/transport/http/http_auth.h"

#include "base/strings.h"
#include "kit/crypto.h"
#include "kit/json_text.h"

namespace tavlin {

std::optional<std::string> trimmedHeader(const ParsedHTTPHead& head, std::string_view lowerName) {
    const std::string* value = head.header(lowerName);
    if (!value) return std::nullopt;
    const std::string_view text = trimmedView(*value);
    if (text.empty()) return std::nullopt;
    return std::string(text);
}

std::optional<int> roundTripMilliseconds(const ParsedHTTPHead& head) {
    const std::string* value = head.header(roundTripHeader);
    if (!value) return std::nullopt;
    std::string_view text = *value;
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    int number = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
        if (number >= 5000) return std::nullopt;  // also keeps the arithmetic from overflowing
    }
    if (negative && number != 0) return std::nullopt;
    return number;
}

bool declaresBody(const ParsedHTTPHead& head) {
    if (isChunked(head)) return true;
    const auto length = contentLength(head);
    return length && *length > 0;
}

bool needsBodyHash(const HTTPAuthOutcome::allowed& outcome, std::string_view method) {
    return outcome.hasNonce || method == "GET";
}

bool bodyPassesCheck(const HTTPAuthOutcome::allowed& outcome, std::string_view method,
                     std::span<const uint8_t> body) {
    if (outcome.bodyHash && !outcome.bodyHash->empty()) {
        return CVCrypto::constantTimeEquals(std::string_view(CVCrypto::sha256Hex(body)),
                                            std::string_view(asciiLowercased(*outcome.bodyHash)));
    }
    if (needsBodyHash(outcome, method)) return body.empty();
    return true;
}

}  // namespace tavlin
