#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "TavlinMac/services/coordinator_services.h"
#include "base/main_actor.h"

class QWidget;

namespace tavlin {

class CameraBridge;
class WindowHints;

// Where the guide's top-left corner goes, in Qt's downward coordinates: 36 in from the visible area's
// left edge and 72 below its top, but never closer than 40 to its bottom. Without a screen the area
// is 1440 × 900 at the origin.
QPoint cameraSetupGuideOrigin(std::optional<QRect> visibleFrame, QSize panelSize);

// The guide's texts, English or Chinese by the interface language chosen in Settings (a locale whose
// name begins with "zh" reads Chinese).
struct CameraSetupGuideTexts {
    QString title;
    QString subtitle;
    QString step1Title;
    QString step1Detail;
    QString step2Title;
    QString step2Detail;
    QString closeButton;  // the one button: "Close" while waiting, "Done" once ready

    static CameraSetupGuideTexts forLocale(const QString& localeName, bool ready);
};

// The small floating window that explains the administrator password the system asks for while the
// virtual camera is being turned on, watches for the camera to come up (every 0.6 s) and closes itself
// 1.6 s after it has; when the turn-on ends without the camera it says so and why, and waits to be
// closed. One window, built on the first show() and kept for the next. Main thread; its timers run on
// the main actor.
class CameraExtensionSetupGuidePanel {
  public:
    static constexpr int panelWidth = 340;
    static constexpr int panelHeight = 270;
    static constexpr double pollInterval = 0.6;
    static constexpr double closeDelay = 1.6;

    // `hints` keeps the window on every desktop and above the others (none: left to the window flags).
    CameraExtensionSetupGuidePanel(std::shared_ptr<MainActor> actor, std::shared_ptr<CameraBridge> camera,
                                   std::shared_ptr<WindowHints> hints = nullptr);
    ~CameraExtensionSetupGuidePanel();
    CameraExtensionSetupGuidePanel(const CameraExtensionSetupGuidePanel&) = delete;
    CameraExtensionSetupGuidePanel& operator=(const CameraExtensionSetupGuidePanel&) = delete;

    // Shows the guide (safe while shown): ready at once when the camera is already there, and then
    // closed 1.6 s later; otherwise watching for it.
    void show();
    // Stops watching, cancels a pending close and hides the window, which stays for the next show().
    // Closing the window any other way does the same.
    void dismiss();
    // An activation ended without the camera: an open guide that waits stops waiting and says that the
    // camera was not turned on and why (the failure's text from the tables, in the chosen language).
    // False when the guide is not open, or already shows the camera ready: the failure is not shown
    // here. A "busy" answer changes nothing: the activation under way tells its own end.
    bool showActivationFailure(const ServiceActionResult& failure);

    bool isExtensionReady() const { return ready_; }
    // The failure the guide shows; none while it waits or is ready.
    const std::optional<ServiceActionResult>& failure() const { return failure_; }
    bool isPolling() const { return pollTimer_ != nullptr; }
    bool isClosePending() const { return closeTimer_ != nullptr; }
    // The window; null before the first show().
    QWidget* panel() const;

  private:
    class Panel;

    void place();
    void stopWatching();
    void startPolling();
    void poll();
    void scheduleClose();
    void setReady(bool ready);
    void render();

    std::shared_ptr<MainActor> actor_;
    std::shared_ptr<CameraBridge> camera_;
    std::shared_ptr<WindowHints> hints_;
    bool ready_ = false;
    std::optional<ServiceActionResult> failure_;
    std::unique_ptr<Panel> panel_;
    std::shared_ptr<MainActor::Timer> pollTimer_;
    std::shared_ptr<MainActor::Timer> closeTimer_;
    std::function<void()> languageFollow_;
    // Timers hold this weakly: a tick after destruction finds it gone.
    std::shared_ptr<CameraExtensionSetupGuidePanel*> self_;
};

}  // namespace tavlin
