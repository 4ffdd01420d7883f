#pragma once

#include <QColor>
#include <QScrollArea>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/ui/state/published_pipeline.h"
#include "kit/wire_enums.h"

class QLabel;
class QVBoxLayout;

namespace tavlin {

class ConnectHeaderModel;
class CopiedLook;
class DiagnosticsStatsModel;
class MacAppCoordinator;
class PairingLinkCopier;
class TLSecondaryButton;
class TLStatusLight;
class ViewReveal;

// Three tiles under the connected card: the transport, the latency and the packets received, the
// fast values from a throttled slice of their own. Main thread.
class ConnectMetricsLeafView final : public QWidget {
  public:
    ConnectMetricsLeafView(const MacAppCoordinator& coordinator, std::optional<CVTransportKind> transport,
                           QWidget* parent = nullptr);
    ~ConnectMetricsLeafView() override;

    void setTransport(std::optional<CVTransportKind> transport);
    // Transport, latency and packets as shown.
    std::vector<QString> values() const;
    // Plain digits below 10 000, then "12.3K", from a million "2.5M".
    static std::string formatPacketCount(uint64_t count);

  private:
    void refresh();

    std::unique_ptr<DiagnosticsStatsModel> stats_;
    std::optional<CVTransportKind> transport_;
    std::vector<QLabel*> values_;
    std::vector<Subscription> subscriptions_;
};

// The Connect tab: this computer's name with a status pill, the permission banner while input
// control is not allowed, and one state section: paused, the pairing QR code, or the connected phone
// with a drawer that shows a smaller code for pairing another. It reads a slice of the coordinator,
// acts through the coordinator's actions and the shared pairing-link copier. Main thread.
class ConnectPageView final : public QScrollArea {
  public:
    // The pairing drawer's opening and closing.
    static constexpr double drawerSeconds = 0.22;
    struct Pill {
        std::string text;
        QColor dot;
        QColor textColor;
        bool operator==(const Pill&) const = default;
    };
    enum class Section { paused, qr, connected };

    // `trustedOverride` replaces the live permission when set; without a copier the copy button beeps.
    ConnectPageView(MacAppCoordinator& coordinator, std::function<void()> onRequestOnboarding,
                    std::optional<bool> trustedOverride, std::shared_ptr<PairingLinkCopier> copier,
                    QWidget* parent = nullptr);
    ~ConnectPageView() override;

    bool trusted() const;
    bool connected() const;
    std::optional<CVTransportKind> shownTransport() const;
    Pill pillState() const;
    Section section() const;
    std::string connectedTitle() const;
    std::string connectedHint() const;

    void copyPairLink();
    void togglePairDrawer();
    bool copiedLink() const;
    bool showsInlinePairDrawer() const { return showInlinePairDrawer_; }

    // What is on the page, for tests and snapshots.
    QWidget* permissionBanner() const { return banner_; }
    QWidget* offlineNotice() const { return offline_; }
    // None while there is no error text to show.
    QWidget* errorNotice() const { return errorNotice_; }
    QWidget* pausedCard() const { return paused_; }
    QWidget* qrSection() const { return qrSection_; }
    QWidget* connectedCard() const { return connectedCard_; }
    QWidget* pairDrawer() const { return drawer_; }
    ViewReveal* pairDrawerReveal() const { return drawerReveal_; }
    QLabel* macNameLabel() const { return macName_; }
    QLabel* pillLabel() const { return pillText_; }
    QLabel* connectedTitleLabel() const { return connectedTitle_; }
    ConnectMetricsLeafView* metrics() const { return metrics_; }
    // The copy buttons of the QR section and of the drawer.
    std::vector<TLSecondaryButton*> copyButtons() const;
    // The refresh buttons beside them, in the same order.
    const std::vector<TLSecondaryButton*>& refreshButtons() const { return refreshButtons_; }

  private:
    void build();
    void refresh();
    // The copy and refresh buttons, in a row or a column.
    QWidget* pairButtons(bool fullWidth, bool vertical);
    QWidget* buildHeader();
    QWidget* buildPausedCard();
    QWidget* buildQRSection();
    QWidget* buildConnectedCard();
    QWidget* buildDrawer();
    void refreshErrorNotice();

    MacAppCoordinator& coordinator_;
    std::function<void()> onRequestOnboarding_;
    std::optional<bool> trustedOverride_;
    std::shared_ptr<PairingLinkCopier> copier_;
    std::unique_ptr<ConnectHeaderModel> headerModel_;
    std::unique_ptr<CopiedLook> copied_;
    bool showInlinePairDrawer_ = false;
    std::optional<Pill> shownPill_;

    QWidget* content_ = nullptr;
    QWidget* banner_ = nullptr;
    QWidget* offline_ = nullptr;
    QWidget* paused_ = nullptr;
    QVBoxLayout* pausedLayout_ = nullptr;
    QWidget* errorNotice_ = nullptr;
    std::optional<std::string> shownError_;
    QWidget* qrSection_ = nullptr;
    QWidget* connectedGroup_ = nullptr;
    QWidget* connectedCard_ = nullptr;
    QWidget* drawer_ = nullptr;
    ViewReveal* drawerReveal_ = nullptr;
    QLabel* macName_ = nullptr;
    TLStatusLight* pillLight_ = nullptr;
    QLabel* pillText_ = nullptr;
    QWidget* pill_ = nullptr;
    QLabel* connectedTitle_ = nullptr;
    QLabel* connectedHint_ = nullptr;
    ConnectMetricsLeafView* metrics_ = nullptr;
    TLSecondaryButton* drawerButton_ = nullptr;
    std::vector<std::function<void()>> copyLooks_;
    std::vector<TLSecondaryButton*> copyButtons_;
    std::vector<TLSecondaryButton*> refreshButtons_;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
