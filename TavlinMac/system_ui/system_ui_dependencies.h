#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/system_ui/system_keys.h"
#include "base/clock.h"
#include "base/main_thread.h"
#include "platform/accessibility.h"
#include "platform/displays.h"
#include "platform/event_poster.h"
#include "platform/system_preferences.h"
#include "platform/window_system.h"
#include "platform/workspace.h"

namespace tavlin {

// What the system-interface actions work with. Empty members read as absent: no windows, no
// applications, no tree, no displays, no preferences, no keys; the clock defaults to the system one.
struct SystemUiDependencies {
    std::shared_ptr<WindowSystem> windowSystem;
    std::shared_ptr<Workspace> workspace;
    std::shared_ptr<Accessibility> accessibility;
    std::shared_ptr<SystemPreferences> preferences;
    std::shared_ptr<EventPoster> poster;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<SystemKeys> keys;
    std::shared_ptr<Clock> clock;
    // The main thread the accessibility bodies run on; empty: the one installed in MainThread.
    std::shared_ptr<MainThreadDispatcher> mainThread;
    // Empty: std::filesystem::exists.
    std::function<bool(const std::filesystem::path&)> fileExists;
    // Starts the system's overview application with the argument, without waiting; false when the
    // system has none. Empty: none.
    std::function<bool(const std::optional<std::string>& argument)> openOverviewApp;
    // The folders that list the installed applications; empty: "applications" below each folder of
    // $XDG_DATA_DIRS that has one.
    std::vector<std::filesystem::path> applicationFolders;
};

}  // namespace tavlin
