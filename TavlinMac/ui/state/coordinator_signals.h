#pragma once

#include <QObject>
#include <QString>
#include <functional>
#include <vector>

namespace tavlin {

class MacAppCoordinator;

// The coordinator's published state as Qt signals, for widgets that bind to signals. Each signal
// fires, on the main thread, on every assignment of its property, carrying the new value.
class CoordinatorSignals final : public QObject {
    Q_OBJECT

  public:
    explicit CoordinatorSignals(const MacAppCoordinator& coordinator, QObject* parent = nullptr);
    ~CoordinatorSignals() override;

  signals:
    // Before any published property changes.
    void objectWillChange();
    void isRunningChanged(bool running);
    void portsChanged(int tcpPort, int udpPort);
    void pairURIChanged(const QString& uri);  // empty while there is none
    void devicesChanged();
    void axTrustedChanged(bool trusted);
    void menuBarStateChanged(int state);  // a MenuBarState
    void activeConnectionSummaryChanged(const QString& text);
    void recentSensitiveActivityChanged(bool present);
    void lastErrorChanged(const QString& word);  // the start failure's word; empty while there is none

  private:
    std::vector<std::function<void()>> unsubscribers_;
};

}  // namespace tavlin
