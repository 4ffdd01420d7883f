#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/ui/components/action_failure_alerts.h"
#include "TavlinMac/ui/state/published_pipeline.h"
#include "base/main_actor.h"

class QLabel;

namespace tavlin {

class CopiedLook;
class MacAppCoordinator;
class OnboardingModel;
class PairingLinkCopier;
class PresentedAlert;
class QRViewfinderFrame;
class TLPillBadge;
class TLStyledButton;
class TransitionStack;

// The first-run flow the main window shows before its pages: the input permission, pairing a phone
// by its QR code, and a summary with the optional features. It moves on by itself when the
// permission is granted (0.55 s later, once) and when a new phone pairs; the system status is read
// again every second while it is on screen. In preview mode (either override set) it never moves by
// itself. Main thread.
class OnboardingView final : public QWidget {
  public:
    enum class Step { permission = 0, pair = 1, done = 2 };
    static std::optional<Step> stepFromRaw(int raw);

    static constexpr const char* completedKey = "TLOnboardingCompletedV1";
    static constexpr double statusInterval = 1.0;
    static constexpr double axAdvanceDelay = 0.55;
    // A step change: about the settling time of the progress row's spring.
    static constexpr double stepSeconds = 0.38;
    static constexpr double stepOffset = 6;
    static constexpr double doneStepScale = 0.98;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 520;
    static constexpr int tileWidth = 300;
    static constexpr int tileHeight = 64;

    struct Options {
        std::function<void()> onContinue;
        // False draws the permission step as not yet granted, whatever the coordinator says.
        std::optional<bool> previewGrantedOverride;
        // Shows this step and stays on it.
        std::optional<Step> previewStepOverride;
        // The first step; none: pair when input control is already allowed, else permission.
        std::optional<Step> step;
        // The device count a new phone must exceed on the pair step; none: the coordinator's count.
        std::optional<int> baselineDeviceCount;
        // Puts the pairing link on the clipboard; without one the copy button only beeps.
        std::shared_ptr<PairingLinkCopier> pairingLinkCopier;
        // The system beep; the application's when none is given.
        std::function<void()> beep;
    };

    OnboardingView(MacAppCoordinator& coordinator, Options options, QWidget* parent = nullptr);
    ~OnboardingView() override;

    Step step() const { return step_; }
    bool granted() const;
    bool isPreviewMode() const;
    int baselineDeviceCount() const { return baselineDeviceCount_; }
    const OnboardingModel& model() const { return *model_; }
    // Stores the completion flag, then calls onContinue.
    void finish();

    // What a test reads and presses.
    QString permissionText() const;
    QString permissionSubtitle() const;
    QString statusText() const;
    QString doneTitle() const;
    QWidget* sessionMark() const { return sessionMark_; }
    QString retoggleHint() const;
    QRViewfinderFrame* viewfinder() const { return viewfinder_; }
    QWidget* pairCardArea() const { return cardArea_; }
    TLPillBadge* wifiBadge() const { return wifiBadge_; }
    TLPillBadge* usbBadge() const { return usbBadge_; }
    bool wifiReadyShown() const;
    bool usbReadyShown() const;
    bool copiedLink() const;
    QString copyButtonText() const;
    void pressCopy();
    void pressPairSkip();
    void pressPermissionSkip();
    void pressStart();
    bool doneBadgeEntered() const { return doneBadgeEntered_; }
    const std::optional<std::string>& loginErrorMessage() const { return loginErrorMessage_; }
    // The trailing control of done tile 1…6: a switch, a button or a badge.
    QWidget* tileControl(int tile) const;
    // The widths of the progress capsules, in step order.
    std::vector<int> progressWidths() const;
    TransitionStack* stepStack() const { return steps_; }

  protected:
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

  private:
    struct Tile;
    QWidget* buildPermissionStep();
    QWidget* buildPairStep();
    QWidget* buildDoneStep();
    void setStep(Step step);
    void statusTick();
    void scheduleAXAdvance();
    void refreshPermission();
    void refreshPair();
    void refreshDone();
    void refreshLanguage();
    void setLoginItem(bool on);
    // Asks for a restart that skips the onboarding; if none happens, an alert here says why.
    void relaunchFromDoneStep();

    MacAppCoordinator& coordinator_;
    MainActor& actor_;
    Options options_;
    std::unique_ptr<OnboardingModel> model_;
    bool reduceMotion_;
    Step step_;
    bool didScheduleAXAdvance_ = false;
    int baselineDeviceCount_ = 0;
    std::optional<std::string> loginErrorMessage_;
    bool doneBadgeEntered_ = false;
    bool onScreen_ = false;
    std::shared_ptr<MainActor::Timer> statusTimer_;
    std::shared_ptr<MainActor::Timer> advanceTimer_;
    std::shared_ptr<PresentedAlert> loginAlert_;
    std::shared_ptr<PresentedAlert> relaunchAlert_;
    // The failures of the microphone's install and the camera's turn-on pressed here.
    std::unique_ptr<ActionFailureAlerts> actionAlerts_;
    std::unique_ptr<CopiedLook> copiedLook_;

    QWidget* progress_ = nullptr;
    TransitionStack* steps_ = nullptr;
    // Permission step.
    QLabel* permissionTitle_ = nullptr;
    QLabel* permissionSubtitle_ = nullptr;
    QWidget* sessionMark_ = nullptr;
    QWidget* statusIcon_ = nullptr;
    QLabel* statusText_ = nullptr;
    QWidget* waitingRow_ = nullptr;
    QLabel* retoggleHint_ = nullptr;
    TLStyledButton* permissionSkip_ = nullptr;
    // Pair step.
    QRViewfinderFrame* viewfinder_ = nullptr;
    QWidget* cardArea_ = nullptr;
    TLPillBadge* wifiBadge_ = nullptr;
    TLPillBadge* usbBadge_ = nullptr;
    QLabel* pairTitle_ = nullptr;
    QLabel* pairSubtitle_ = nullptr;
    std::vector<QLabel*> pairInstructions_;
    TLStyledButton* copyButton_ = nullptr;
    TLStyledButton* pairSkip_ = nullptr;
    QWidget* copyArea_ = nullptr;
    // Done step.
    QWidget* doneBadge_ = nullptr;
    QLabel* doneTitle_ = nullptr;
    QLabel* doneHint_ = nullptr;
    std::vector<std::unique_ptr<Tile>> tiles_;
    TLStyledButton* startButton_ = nullptr;

    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
