#include "TavlinMac/api/command_context.h"

#include <utility>

#include "TavlinMac/api/control_routes.h"
#include "TavlinMac/api/injection_command_engine.h"
#include "TavlinMac/injection/injection_engine.h"
#include "TavlinMac/transport/server/network_server.h"
#include "platform/displays.h"

namespace tavlin {

std::shared_ptr<const CommandContext> makeCommandContext(const std::shared_ptr<NetworkServer>& server,
                                                         std::shared_ptr<Displays> displays) {
    const NetworkServer::Services& services = server->services();
    auto context = std::make_shared<CommandContext>();
    if (auto engine = std::dynamic_pointer_cast<InjectionEngine>(services.injectionEngine)) {
        context->engine = makeInjectionCommandEngine(std::move(engine), services.clipboardService);
    }
    context->systemInterface = makeUnsupportedSystemInterface();
    context->bridges = makeStandInMediaBridges(services.wirelessMicService);
    context->audio = services.systemAudioPowerService;
    context->brightness = services.displayBrightnessService;
    context->frontApp = services.frontAppMonitor;
    if (displays) {
        context->hooks.activeDisplays = [displays] { return listedDisplays(*displays); };
    }
    const std::weak_ptr<NetworkServer> weak = server;
    context->hooks.startSiriMonitor = [weak] {
        if (auto s = weak.lock()) s->startSiriMonitor();
    };
    context->hooks.stopSiriMonitor = [weak](bool broadcast) {
        if (auto s = weak.lock()) s->stopSiriMonitor(broadcast);
    };
    context->hooks.restartSiriMonitor = [weak] {
        if (auto s = weak.lock()) s->confirmSiriDismissal();
    };
    return context;
}

}  // namespace tavlin
