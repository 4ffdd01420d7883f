#include "TavlinMac/api/pair_request.h"

#include <string>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/route_replies.h"

namespace tavlin {

std::optional<PairRequest> readPairRequest(std::span<const uint8_t> body) {
    try {
        return decodeJSON<PairRequest>(bodyText(body));
    } catch (const JSONModelError&) {
    }
    try {
        const JSONDocument document = JSONDocument::parse(bodyText(body));
        const JSONValue& root = document.root();
        if (!root.is_object()) return std::nullopt;
        const auto text = [&](const char* key) {
            const auto it = root.find(key);
            return it != root.end() && it->is_string() ? it->get<std::string>() : std::string();
        };
        return PairRequest{text("code"), text("device_id"), text("device_name"), std::nullopt};
    } catch (const JSONModelError&) {
        return std::nullopt;
    }
}

}  // namespace tavlin
