#include "kit/models_pairing.h"

namespace tavlin {

std::string TransportEndpointInfo::id() const {
    return std::string(rawValue(transport)) + ":" + interfaceName + ":" + host;
}

}  // namespace tavlin
