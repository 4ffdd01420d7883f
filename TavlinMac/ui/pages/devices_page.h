#pragma once

#include <QScrollArea>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/transport/device_store/device_store.h"
#include "TavlinMac/ui/state/published_pipeline.h"

class QLabel;
class QToolButton;

namespace tavlin {

class DevicesListModel;
class MacAppCoordinator;
class PresentedAlert;

// The Devices tab: one card per paired phone (online or not, how it was last reached, when it was
// paired and last seen) with a menu to remove it after a confirmation; an empty state leading to
// the Connect tab. The list follows a slice of the coordinator. Main thread.
class DevicesPageView final : public QScrollArea {
  public:
    // One card as drawn, for tests and snapshots.
    struct Card {
        QWidget* card = nullptr;
        QLabel* name = nullptr;
        QWidget* statusBadge = nullptr;
        QWidget* transportBadge = nullptr;  // none without a last transport
        QLabel* meta = nullptr;
        QToolButton* menu = nullptr;
    };

    DevicesPageView(MacAppCoordinator& coordinator, std::optional<std::vector<MacPairedDevice>> devicesOverride,
                    std::function<void()> onNavigateToConnect, QWidget* parent = nullptr);
    ~DevicesPageView() override;

    const std::vector<MacPairedDevice>& devices() const;
    const std::vector<Card>& cards() const { return cards_; }
    QWidget* emptyState() const { return empty_; }
    QWidget* emptyStateButton() const { return emptyButton_; }
    // The meta line: "Paired <date> · Seen <relative time>", now being `now`.
    static std::string metaLine(const MacPairedDevice& device, double now);
    // What choosing "Remove" in a device's menu does: asks for confirmation.
    void requestRemoval(const MacPairedDevice& device);
    const std::optional<MacPairedDevice>& pendingRemoval() const { return pendingRemoval_; }

  private:
    void build();
    QWidget* buildCard(const MacPairedDevice& device);
    QWidget* buildEmptyState();
    void confirmRemoval();
    void reportRefusal(const std::string& name);

    MacAppCoordinator& coordinator_;
    std::optional<std::vector<MacPairedDevice>> devicesOverride_;
    std::function<void()> onNavigateToConnect_;
    std::unique_ptr<DevicesListModel> model_;
    std::optional<MacPairedDevice> pendingRemoval_;
    std::shared_ptr<PresentedAlert> alert_;
    std::vector<Card> cards_;
    QWidget* empty_ = nullptr;
    QWidget* emptyButton_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
