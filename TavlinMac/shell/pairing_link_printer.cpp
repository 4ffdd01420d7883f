#include "TavlinMac/shell/pairing_link_printer.h"

#include <cstdio>

#include "TavlinMac/shell/mac_app_coordinator.h"

namespace tavlin {

PairingLinkPrinter::PairingLinkPrinter(MacAppCoordinator& coordinator, std::shared_ptr<MainActor> mainActor,
                                       Write write)
    : coordinator_(coordinator), mainActor_(std::move(mainActor)), write_(std::move(write)) {
    if (!write_) {
        write_ = [](const std::string& line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        };
    }
    const auto& s = coordinator_.state();
    std::weak_ptr<bool> alive = alive_;
    auto onChange = [this, alive] {
        if (updatePending_) return;
        updatePending_ = true;
        mainActor_->post([this, alive] {
            if (alive.expired()) return;
            updatePending_ = false;
            update();
        });
    };
    unsubscribers_.push_back(s.pairURI.follow(onChange));
    unsubscribers_.push_back(s.pairExpiresAt.follow(onChange));
    unsubscribers_.push_back(s.isRunning.follow(onChange));
    unsubscribers_.push_back(s.tcpPort.follow(onChange));
    unsubscribers_.push_back(s.udpPort.follow(onChange));
}

PairingLinkPrinter::~PairingLinkPrinter() {
    alive_.reset();
    for (auto& unsubscribe : unsubscribers_) unsubscribe();
}

std::optional<std::string> PairingLinkPrinter::lineFor(const MacAppCoordinator& coordinator) {
    const auto& s = coordinator.state();
    if (!s.isRunning() || s.tcpPort() <= 0) return std::nullopt;
    if (s.pairURI()) return "Pairing link: " + *s.pairURI();
    const auto token = coordinator.deviceStore()->activePairingToken();
    if (!token || token->token.empty()) return std::nullopt;
    return "Pairing code: " + token->token + " (no network interface for a link; TCP port " +
           std::to_string(s.tcpPort()) + ", UDP port " + std::to_string(s.udpPort()) + ")";
}

void PairingLinkPrinter::update() {
    auto line = lineFor(coordinator_);
    if (line == last_) return;
    last_ = line;
    if (line) write_(*line);
}

}  // namespace tavlin
