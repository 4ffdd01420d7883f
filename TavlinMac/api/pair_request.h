#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "kit/models_pairing.h"

namespace tavlin {

// The pair request as the phone meant it: strictly decoded, else its string members (others empty);
// none when the body is no JSON object.
std::optional<PairRequest> readPairRequest(std::span<const uint8_t> body);

}  // namespace tavlin
