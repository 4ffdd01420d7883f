#pragma once

#include <QObject>
#include <functional>
#include <memory>
#include <optional>

#include "TavlinMac/ui/state/main_tab.h"
#include "TavlinMac/ui/state/view_services.h"
#include "base/main_actor.h"

class QMainWindow;
class QWidget;

namespace tavlin {

class MacAppCoordinator;
class RootWindowView;
class UserDefaults;

// Owns the main window. Closing the window schedules its teardown a moment later, so a reopen in
// between keeps the pages as they were; a teardown drops the pages and tells `onClose`, after which
// the owner forgets the controller. The window's frame is kept in the user defaults across runs.
// Main thread.
class MainWindowController final : public QObject {
  public:
    struct Environment {
        std::shared_ptr<MainActor> mainActor;
        std::shared_ptr<UserDefaults> defaults;  // none: the frame is not kept
        // The remote pointer treats the moment after this as spent over the program's own window.
        std::function<void()> markOwnWindowActive;
        // Handed to the pages.
        ViewServices services;
    };

    static constexpr const char* frameAutosaveName = "TLMainWindowV3";
    static constexpr double teardownDelay = 0.15;
    // A drag moves the window many times a second; the frame is written once it has come to rest.
    static constexpr double frameSaveDelay = 0.5;
    static constexpr int width = 840;
    static constexpr int height = 560;
    static constexpr int minimumWidth = 760;
    static constexpr int minimumHeight = 520;

    MainWindowController(MacAppCoordinator& coordinator, MainTab initialTab,
                         std::optional<bool> onboardingOverride, std::function<void()> onClose,
                         Environment environment);
    ~MainWindowController() override;
    MainWindowController(const MainWindowController&) = delete;
    MainWindowController& operator=(const MainWindowController&) = delete;

    // A window of the main window's fixed appearance around `rootView`, not shown.
    static std::unique_ptr<QMainWindow> makeWindow(QWidget* rootView, int width, int height);

    // Cancels a pending teardown and shows the window.
    void showWindow();
    QMainWindow& window() const { return *window_; }
    // None once torn down.
    RootWindowView* rootView() const;
    bool teardownPending() const { return pendingTeardown_ != nullptr; }
    // The window's title follows the language.
    void retitle();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void windowWillClose();
    void tearDownIfClosed();
    void scheduleFrameSave();
    void saveFrame();
    void restoreFrame();

    std::function<void()> onClose_;
    Environment environment_;
    std::unique_ptr<QMainWindow> window_;
    std::shared_ptr<MainActor::Timer> pendingTeardown_;
    std::shared_ptr<MainActor::Timer> pendingFrameSave_;
};

}  // namespace tavlin
