#pragma once

#include <string_view>

#include "TavlinMac/services/command_services.h"
#include "TavlinMac/transport/http/http_response.h"
#include "kit/models_system.h"

namespace tavlin {

// Runs one system action and answers it. Blocks while the action runs; never throws for any request.
HTTPResponse executeSystemAction(const CommandContext& context, const SystemActionRequest& request);

// Reply shapes the command words share with the runner.
// 200 with the outcome's ok, message and error.
HTTPResponse actionReply(const SystemActionOutcome& outcome);
// Begins a window grab and answers it with the front application's name.
HTTPResponse windowBeginReply(const CommandContext& context);

// "esc" or "escape", trimmed, in any letter case.
bool isEscapeKey(std::string_view spec);
// True when the key specification types a character: a printable key (space included) with no
// modifier but shift.
bool specTypesCharacter(std::string_view spec);

}  // namespace tavlin
