#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/ui/components/action_failure_alerts.h"
#include "TavlinMac/ui/pages/scrolling_page.h"
#include "TavlinMac/ui/state/published_pipeline.h"

class QLabel;
class QVBoxLayout;

namespace tavlin {

class MacAppCoordinator;
class PresentedAlert;
class SensitiveActivityLog;
class SettingsModel;
class TLSwitch;

// The colour tokens a permission row's state is drawn in.
enum class PermissionTint { success, warning, accent, liveActivity };

enum class PermissionRow { accessibility, screenRecording, microphone, camera };

// What the four permission rows are drawn from.
struct PermissionInputs {
    bool trusted = false;
    bool screenGranted = false;
    bool micActive = false;
    bool micInstalled = false;
    bool micNeedsUpdate = false;
    bool micBusy = false;
    bool cameraStreaming = false;
    bool cameraInstalled = false;
    bool cameraNeedsApproval = false;
    bool cameraBusy = false;
};

// What a row's action button does.
enum class PermissionAction { installMic, removeMic, enableCamera, removeCamera, openCameraSettings };

// The right-hand end of a permission row: a busy indicator alone, or an optional pill, an optional
// note and buttons. Buttons that would only open a settings pane of another desktop are not offered.
struct PermissionTrailing {
    struct Pill {
        std::string key;
        PermissionTint tint;
        bool operator==(const Pill&) const = default;
    };
    struct Button {
        std::string key;
        bool primary;
        PermissionAction action;
        bool operator==(const Button&) const = default;
    };
    bool busy = false;
    std::optional<Pill> pill;
    bool optionalNote = false;
    std::vector<Button> buttons;
    int spacing = 8;
    bool operator==(const PermissionTrailing&) const = default;
};

// The two tables of a row, chosen apart: a busy row keeps the tint of its state.
PermissionTint permissionTint(PermissionRow row, const PermissionInputs& in);
PermissionTrailing permissionTrailing(PermissionRow row, const PermissionInputs& in);
// The key of a row's description: what it is for, or, for input control and screen capture the
// session cannot give, what to do instead.
std::string permissionDescriptionKey(PermissionRow row, const PermissionInputs& in);

// The pre-login card: its header's control and the one notice under it.
enum class PreLoginControl { busy, disable, enable, repair, relaunch };
// `partialRestart`: half installed while only a restart makes turning on possible again.
enum class PreLoginNotice { none, diskEncryption, ready, moveHint, partial, partialRestart, unsupportedDisplayManager };
struct PreLoginLook {
    std::string symbol;
    PermissionTint tint;
    // In order; a half-installed agent offers both turning off and turning on again (repair). Once the
    // program file was replaced, turning on cannot work until a restart, so the restart is offered.
    std::vector<PreLoginControl> controls;
    PreLoginNotice notice;
    bool operator==(const PreLoginLook&) const = default;
};
PreLoginLook preLoginLook(const PreLoginStatus& status, bool busy);
// What the alert says of a failed pre-login action, in the language shown.
std::string preLoginErrorText(const ServiceActionResult& failure);
// Why the feature is not offered on this computer's display manager, naming the one found.
std::string preLoginDisplayManagerText(const PreLoginStatus& status);

// The Privacy tab: live and recent sensitive activity, the two remote-access switches, the system
// permissions and the unlock at startup. Each time it comes on screen it has the system status and
// the unlock's status read again; unlock errors, and the failures of the microphone's and camera's
// buttons, come up in an alert. Main thread.
class PrivacyPageView final : public ScrollingPage {
  public:
    static constexpr double relativeTimeInterval = 30;

    PrivacyPageView(MacAppCoordinator& coordinator, std::shared_ptr<SensitiveActivityLog> activityLog,
                    std::optional<bool> trustedOverride, QWidget* parent = nullptr);
    ~PrivacyPageView() override;

    PermissionInputs permissionInputs() const;

    // For tests and snapshots.
    TLSwitch* screenshotsSwitch() const { return screenshotsSwitch_; }
    TLSwitch* fileBrowsingSwitch() const { return fileBrowsingSwitch_; }
    QWidget* liveBeacon() const { return beacon_; }
    QWidget* idleRow() const { return idle_; }
    // The history's rows as shown: title and relative time.
    std::vector<std::pair<QString, QString>> historyRows() const;
    QLabel* emptyLogLabel() const { return emptyLog_; }
    // The row's trailing group as drawn.
    QWidget* trailing(PermissionRow row) const { return trailing_[static_cast<int>(row)]; }
    QLabel* description(PermissionRow row) const { return descriptions_[static_cast<int>(row)]; }
    QWidget* preLoginTrailing() const { return preLoginTrailing_; }
    QWidget* preLoginNotice() const { return preLoginNotice_; }
    void runTrailingAction(PermissionAction action);

  protected:
    void showEvent(QShowEvent* event) override;

  private:
    QWidget* buildActivity();
    QWidget* buildRemotePermissions();
    QWidget* buildSystemPermissions();
    QWidget* buildPreLogin();
    void refreshAll();
    void refreshActivity();
    void armTick();
    void refreshPermissions();
    void refreshPreLogin();
    void refreshError();
    // Asks for a restart; if none happens, an alert here says why.
    void relaunch();

    MacAppCoordinator& coordinator_;
    std::shared_ptr<SensitiveActivityLog> activityLog_;
    std::optional<bool> trustedOverride_;
    std::unique_ptr<SettingsModel> model_;
    std::shared_ptr<PresentedAlert> alert_;
    std::shared_ptr<PresentedAlert> relaunchAlert_;
    // The failures of the microphone's and the camera's buttons.
    std::unique_ptr<ActionFailureAlerts> actionAlerts_;
    std::shared_ptr<MainActor::Timer> tick_;
    // Timers hold the page weakly.
    std::shared_ptr<PrivacyPageView*> self_;
    // True while the constructor subscribes: the values handed over then are drawn once at its end.
    bool subscribing_ = false;

    QVBoxLayout* liveLayout_ = nullptr;
    QVBoxLayout* historyLayout_ = nullptr;
    QWidget* live_ = nullptr;
    QWidget* history_ = nullptr;
    QWidget* beacon_ = nullptr;
    QWidget* idle_ = nullptr;
    QLabel* emptyLog_ = nullptr;
    std::vector<std::pair<QLabel*, QLabel*>> historyLabels_;
    TLSwitch* screenshotsSwitch_ = nullptr;
    TLSwitch* fileBrowsingSwitch_ = nullptr;
    // Holders whose one child is replaced when what it shows changes.
    QWidget* tileHolders_[4] = {};
    QWidget* trailingHolders_[4] = {};
    QWidget* trailing_[4] = {};
    QLabel* descriptions_[4] = {};
    QWidget* preLoginTileHolder_ = nullptr;
    QWidget* preLoginTrailingHolder_ = nullptr;
    QWidget* preLoginTrailing_ = nullptr;
    QWidget* preLoginNoticeHolder_ = nullptr;
    QWidget* preLoginNotice_ = nullptr;
};

}  // namespace tavlin
