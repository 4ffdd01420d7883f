#include "TavlinMac/system_controls/control_replies.h"

#include <string>

#include "kit/models_pairing.h"
#include "kit/models_system.h"

namespace tavlin {

HTTPResponse volumeReply(const SystemVolumeResult& result) {
    return jsonResponse(200, VolumeStatus{!result.error.has_value(), result.state.scalarVolume,
                                          result.state.isMuted, result.error});
}

HTTPResponse toggleMuteReply(const CommandContext& context) {
    if (!context.hooks.toggleMute) {
        return volumeReply({context.audio->volumeState(), std::string(unsupportedActionError)});
    }
    return volumeReply(context.hooks.toggleMute());
}

HTTPResponse powerReply(const CommandContext& context, PowerActionKind action) {
    const HostCallResult result = context.hooks.performPower
                                      ? context.hooks.performPower(action)
                                      : HostCallResult{false, std::string(unsupportedActionError)};
    return jsonResponse(
        200, SimpleStatusResponse{result.ok, std::string(action == PowerActionKind::lock ? "lock" : "sleep"),
                                  result.ok ? std::nullopt : result.error});
}

}  // namespace tavlin
