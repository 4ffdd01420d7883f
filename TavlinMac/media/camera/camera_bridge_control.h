#pragma once

#include <memory>

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

// The phone's camera words over the camera bridge; the microphone's words go to `micHalf`
// unchanged. "cam_install" waits for the activation's result, or answers "needs_approval" once it
// waits at the administrator's prompt (the activation goes on; its end shows in the camera state).
std::shared_ptr<MediaBridgeControl> withCameraBridge(std::shared_ptr<MediaBridgeControl> micHalf,
                                                     std::shared_ptr<CameraBridge> camera);

}  // namespace tavlin
