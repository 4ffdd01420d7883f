#pragma once

#include <memory>

#include "TavlinMac/services/command_services.h"

namespace tavlin {

class ClipboardService;
class InjectionEngine;

// The command words' view of the program's input engine.
std::shared_ptr<CommandEngine> makeInjectionCommandEngine(std::shared_ptr<InjectionEngine> engine,
                                                          std::shared_ptr<ClipboardService> clipboard);

}  // namespace tavlin
