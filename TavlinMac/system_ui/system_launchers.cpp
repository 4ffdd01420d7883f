#include "TavlinMac/system_ui/system_launchers.h"

#include <cstdlib>
#include <set>
#include <system_error>
#include <utility>

namespace tavlin {

namespace {

constexpr const char* stageManagerDomain = "com.apple.WindowManager";

const std::set<std::string>& siriWindowOwners() {
    static const std::set<std::string> owners{"Siri", "SiriNCService", "SiriUI"};
    return owners;
}

}  // namespace

SystemLaunchers::SystemLaunchers(SystemUiDependencies dependencies, std::shared_ptr<SystemPanels> panels)
    : deps_(std::move(dependencies)), panels_(std::move(panels)) {}

bool SystemLaunchers::exists(const std::filesystem::path& path) const {
    if (deps_.fileExists) return deps_.fileExists(path);
    std::error_code error;
    return std::filesystem::exists(path, error);
}

StageManagerToggle SystemLaunchers::toggleStageManager() {
    bool enabled = true;
    if (deps_.preferences) {
        const std::optional<PreferenceValue> current =
            deps_.preferences->appValue(stageManagerDomain, "GloballyEnabled");
        if (current) {
            if (const bool* b = std::get_if<bool>(&*current)) enabled = !*b;
            if (const double* d = std::get_if<double>(&*current)) enabled = *d == 0;
        }
    }
    if (!deps_.preferences) return {false, enabled};
    deps_.preferences->setAppValue(stageManagerDomain, "GloballyEnabled", enabled);
    const bool stored = deps_.preferences->synchronize(stageManagerDomain);
    if (stored) deps_.preferences->postDistributedNotification("com.apple.WindowManager.StageManagerChanged");
    return {stored, enabled};
}

ActionResult SystemLaunchers::openSystemApp(const std::filesystem::path& location, const std::string& did) {
    const std::optional<std::string> error = deps_.workspace ? deps_.workspace->openLocation(location)
                                                             : std::optional<std::string>("no workspace");
    if (error) return {false, did, std::nullopt, *error, std::nullopt};
    return {true, did, location.string(), std::nullopt, std::nullopt};
}

std::vector<std::filesystem::path> SystemLaunchers::applicationFolders() const {
    if (!deps_.applicationFolders.empty()) return deps_.applicationFolders;
    const char* raw = std::getenv("XDG_DATA_DIRS");
    std::string dirs = raw && *raw ? raw : "/usr/local/share:/usr/share";
    std::vector<std::filesystem::path> folders;
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string dir = dirs.substr(start, end - start);
        // Only absolute entries name data folders; a relative one would depend on the working directory.
        if (!dir.empty() && dir.front() == '/') {
            const std::filesystem::path folder = std::filesystem::path(dir) / "applications";
            std::error_code error;
            if (std::filesystem::is_directory(folder, error)) folders.push_back(folder);
        }
        start = end + 1;
    }
    return folders;
}

ActionResult SystemLaunchers::openApplicationsFolder() {
    if (deps_.workspace) {
        for (const std::filesystem::path& folder : applicationFolders()) {
            if (!deps_.workspace->openLocation(folder)) {
                return {true, "apps", folder.string(), std::nullopt, std::nullopt};
            }
        }
    }
    return {false, std::nullopt, std::nullopt, "无法打开应用程序文件夹", std::nullopt};
}

ActionResult SystemLaunchers::openApps() {
    for (const char* launcher : {"/System/Applications/Apps.app", "/System/Applications/Launchpad.app"}) {
        if (exists(launcher)) return openSystemApp(launcher, "apps");
    }
    return openApplicationsFolder();
}

ActionResult SystemLaunchers::openSiri() {
    for (const char* app : {"/System/Applications/Siri.app", "/System/Library/CoreServices/Siri.app"}) {
        if (exists(app)) return openSystemApp(app, "siri");
    }
    return {false, "siri", std::nullopt, "未找到系统 Siri 应用", std::nullopt};
}

bool SystemLaunchers::isVisibleSiriWindow(const std::string& owner, int layer, double alpha,
                                          const Rect& bounds) {
    return siriWindowOwners().count(owner) && layer >= 0 && alpha > 0.01 && bounds.width >= 60 &&
           bounds.height >= 60;
}

bool SystemLaunchers::siriWindowsVisible() {
    if (!deps_.windowSystem) return false;
    for (const WindowInfo& w : deps_.windowSystem->windowList(true, true)) {
        if (isVisibleSiriWindow(w.ownerName, w.layer, w.alpha, w.frame)) return true;
    }
    return false;
}

void SystemLaunchers::isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
    if (!completion) return;
    std::shared_ptr<MainThreadDispatcher> main =
        deps_.mainThread ? deps_.mainThread : MainThread::installed();
    auto body = [this, completion] {
        completion((panels_ && panels_->siriElementShown()) || siriWindowsVisible());
    };
    if (!main) return completion(siriWindowsVisible());
    main->post(std::move(body));
}

}  // namespace tavlin
