#include "TavlinMac/ui/state/coordinator_signals.h"

#include "TavlinMac/shell/mac_app_coordinator.h"

namespace tavlin {

namespace {

QString text(const std::optional<std::string>& value) {
    return QString::fromStdString(value.value_or(""));
}

}  // namespace

CoordinatorSignals::CoordinatorSignals(const MacAppCoordinator& coordinator, QObject* parent)
    : QObject(parent) {
    const auto& s = coordinator.state();
    auto& c = const_cast<MacAppCoordinator&>(coordinator);
    const uint64_t observer = c.observeObjectChange([this] { emit objectWillChange(); });
    unsubscribers_.push_back([&c, observer] { c.removeObjectChangeObserver(observer); });
    unsubscribers_.push_back(s.isRunning.follow([this, &s] { emit isRunningChanged(s.isRunning()); }));
    unsubscribers_.push_back(s.tcpPort.follow([this, &s] { emit portsChanged(s.tcpPort(), s.udpPort()); }));
    unsubscribers_.push_back(s.udpPort.follow([this, &s] { emit portsChanged(s.tcpPort(), s.udpPort()); }));
    unsubscribers_.push_back(s.pairURI.follow([this, &s] { emit pairURIChanged(text(s.pairURI())); }));
    unsubscribers_.push_back(s.devices.follow([this] { emit devicesChanged(); }));
    unsubscribers_.push_back(s.axTrusted.follow([this, &s] { emit axTrustedChanged(s.axTrusted()); }));
    unsubscribers_.push_back(
        s.menuBarState.follow([this, &s] { emit menuBarStateChanged(static_cast<int>(s.menuBarState())); }));
    unsubscribers_.push_back(s.activeConnectionSummary.follow([this, &s] {
        emit activeConnectionSummaryChanged(QString::fromStdString(s.activeConnectionSummary()));
    }));
    unsubscribers_.push_back(s.recentSensitiveActivity.follow(
        [this, &s] { emit recentSensitiveActivityChanged(s.recentSensitiveActivity().has_value()); }));
    unsubscribers_.push_back(s.lastError.follow([this, &s] {
        emit lastErrorChanged(QString::fromStdString(s.lastError() ? s.lastError()->message : std::string()));
    }));
}

CoordinatorSignals::~CoordinatorSignals() {
    for (auto& unsubscribe : unsubscribers_) unsubscribe();
}

}  // namespace tavlin
