#pragma once

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "TavlinMac/transport/http/http_response.h"

namespace tavlin {

// The answers of the volume and power actions, which the control routes and the system actions share.

// 200 with the volume, mute and error of a volume change.
HTTPResponse volumeReply(const SystemVolumeResult& result);
// Toggles the mute through the program's hook; "unsupported" without one.
HTTPResponse toggleMuteReply(const CommandContext& context);
// Locks the screen or sleeps through the program's hook; "unsupported" without one.
HTTPResponse powerReply(const CommandContext& context, PowerActionKind action);

}  // namespace tavlin
