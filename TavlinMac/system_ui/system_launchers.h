#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "TavlinMac/system_ui/system_panels.h"
#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "TavlinMac/windows/action_result.h"

namespace tavlin {

// The outcome of the Stage Manager toggle: whether the preference was stored, and the value written.
struct StageManagerToggle {
    bool ok = false;
    bool enabled = false;

    bool operator==(const StageManagerToggle&) const = default;
};

// Stage Manager, the application launcher, the voice assistant and whether the assistant shows.
// None of these takes the overviews' one-at-a-time guard.
class SystemLaunchers {
  public:
    SystemLaunchers(SystemUiDependencies dependencies, std::shared_ptr<SystemPanels> panels);

    StageManagerToggle toggleStageManager();
    ActionResult openApps();
    ActionResult openSiri();
    // The answer comes once, on the main thread (or at once when there is none to run on).
    void isSiriOrNotificationPanelVisible(std::function<void(bool)> completion);

    // Whether the window list shows a voice-assistant window; any thread.
    bool siriWindowsVisible();
    static bool isVisibleSiriWindow(const std::string& owner, int layer, double alpha, const Rect& bounds);

  private:
    bool exists(const std::filesystem::path& path) const;
    ActionResult openSystemApp(const std::filesystem::path& location, const std::string& did);
    ActionResult openApplicationsFolder();
    std::vector<std::filesystem::path> applicationFolders() const;

    SystemUiDependencies deps_;
    std::shared_ptr<SystemPanels> panels_;
};

}  // namespace tavlin
