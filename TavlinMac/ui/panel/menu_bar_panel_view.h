#pragma once

#include <QColor>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/ui/components/action_failure_alerts.h"
#include "TavlinMac/ui/state/main_tab.h"
#include "TavlinMac/ui/state/published_pipeline.h"
#include "TavlinMac/ui/state/view_services.h"
#include "base/main_actor.h"
#include "kit/wire_enums.h"

class QLabel;

namespace tavlin {

class CompactActionButton;
class CopiedLook;
class MacAppCoordinator;
class MenuBarPanelModel;
class TLSecondaryButton;
class TLProgressIndicator;
class TLStatusLight;
class ViewReveal;
struct TLTrackConfig;

// The status item's panel, 320 wide: the product with its update button, the service row (or the
// permission notice), the live-activity banner, three quick tiles, the camera row, the folding
// pair-new-device section and the footer (Ctrl+O opens the window, Ctrl+Q quits). A frameless pop-up
// built anew on every opening, closing when the user clicks elsewhere. Main thread.
class MenuBarPanelView final : public QWidget {
  public:
    static constexpr int panelWidth = 320;
    static constexpr double bannerRefresh = 30;
    // The QR block's fold and unfold.
    static constexpr double qrBlockSeconds = 0.2;

    struct Callbacks {
        std::function<void(std::optional<MainTab>)> onOpenMainWindow;
        std::function<void()> onOpenPermission;
        std::function<void()> onQuit;
        // The panel went away, however it was closed.
        std::function<void()> onHidden;
    };

    // A tile's look: the state text's key, its tint and whether it is lit.
    struct TileState {
        std::string stateKey;
        QColor tint;
        bool highlighted = false;
        bool operator==(const TileState&) const = default;
    };
    struct CameraState {
        QColor tint;
        std::string subtitle;
        std::string buttonKey;
        bool primary = false;
        bool operator==(const CameraState&) const = default;
    };

    // Without a log in `services` the panel makes its own.
    MenuBarPanelView(MacAppCoordinator& coordinator, ViewServices services, Callbacks callbacks);
    ~MenuBarPanelView() override;

    static bool showsDevBadge(const TLTrackConfig& track);

    // What the service row shows, from these four values.
    struct ServiceStatus {
        bool running = false;
        std::optional<std::string> deviceName;
        std::optional<CVTransportKind> transport;
        std::optional<int> latencyMs;
    };
    static QColor statusColor(const ServiceStatus& status);
    static std::string statusLine(const ServiceStatus& status);
    static std::optional<std::string> detailLine(const ServiceStatus& status);
    ServiceStatus serviceStatus() const;
    TileState micTile() const;
    CameraState cameraState() const;
    // The summary a glance gives: the status line, or the permission notice's text.
    QString summaryText() const;

    // What the controls do.
    void pressMicTile();
    void pressCameraButton();
    void togglePairSection();
    void copyPairLink();

    bool pairSectionShown() const;
    bool showInlineQR() const { return showInlineQR_; }
    bool copiedLink() const;
    bool liveBannerShown() const;
    QLabel* statusLabel() const { return statusLine_; }
    QWidget* cameraButton() const;
    QWidget* permissionNotice() const { return notice_; }
    QWidget* serviceRow() const { return serviceRow_; }
    // The progress indicators of the microphone tile and the camera row, shown while busy.
    TLProgressIndicator* micBusyIndicator() const { return micBusyIndicator_; }
    TLProgressIndicator* cameraBusyIndicator() const { return cameraBusyIndicator_; }
    QWidget* qrBlock() const { return qrBlock_; }
    ViewReveal* qrReveal() const { return qrReveal_; }

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    void build();
    void refresh();
    void refreshBanner();
    QWidget* buildHeader();
    QWidget* buildServiceRow();
    QWidget* buildTiles();
    QWidget* buildCameraRow();
    QWidget* buildPairingSection();
    QWidget* buildFooter();
    void rebuildCopyButton();

    MacAppCoordinator& coordinator_;
    ViewServices services_;
    Callbacks callbacks_;
    std::unique_ptr<MenuBarPanelModel> model_;
    std::unique_ptr<CopiedLook> copied_;
    // The failures of the microphone's install and the camera's turn-on pressed here.
    std::unique_ptr<ActionFailureAlerts> actionAlerts_;
    bool showInlineQR_ = false;
    bool lastRunning_ = false;

    QWidget* content_ = nullptr;
    QWidget* notice_ = nullptr;
    QWidget* serviceRow_ = nullptr;
    TLStatusLight* light_ = nullptr;
    QLabel* statusLine_ = nullptr;
    QLabel* detail_ = nullptr;
    TLSecondaryButton* pauseButton_ = nullptr;
    QWidget* bannerSlot_ = nullptr;
    QWidget* banner_ = nullptr;
    std::shared_ptr<MainActor::Timer> bannerTimer_;
    std::vector<std::function<void()>> tileRefreshers_;
    QWidget* cameraRow_ = nullptr;
    QLabel* cameraIcon_ = nullptr;
    TLProgressIndicator* cameraBusyIndicator_ = nullptr;
    TLProgressIndicator* micBusyIndicator_ = nullptr;
    QLabel* cameraSubtitle_ = nullptr;
    CompactActionButton* cameraButton_ = nullptr;
    QWidget* pairingSection_ = nullptr;
    QLabel* pairChevron_ = nullptr;
    QWidget* qrBlock_ = nullptr;
    ViewReveal* qrReveal_ = nullptr;
    QWidget* copySlot_ = nullptr;
    TLSecondaryButton* copyButton_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
