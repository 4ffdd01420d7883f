#pragma once

#include <filesystem>
#include <memory>

#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

class PulseThreadedConnection;

// The microphone bridge on the user's sound server: the driver the program carries, published through
// its Pulse host on `connection`, the device view on the same connection with the host serving the
// feed device, and the installation record in `stateDirectory`. The connection outlives the bridge.
std::shared_ptr<MicBridge> makeVirtualMicrophone(PulseThreadedConnection& connection,
                                                 const std::filesystem::path& stateDirectory);

}  // namespace tavlin
