#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "TavlinMac/services/app_catalog_service.h"
#include "base/guarded.h"

namespace tavlin {

class DesktopFileIndex;
class DesktopFileIndexCache;
class IconRenderer;
class MainThreadDispatcher;
class Workspace;
struct DesktopEntry;

// The applications of the desktop session, from the desktop files of the XDG data folders (their index
// read once and kept while the folders do not change). An application's identifier is its desktop-file
// id; its icon is drawn on the main thread and cached in memory and as PNG files; launching asks the
// workspace to start its desktop file.
class DesktopAppCatalog final : public AppCatalogService {
  public:
    struct Options {
        // The icon cache lives in "appicons" under it; no disk cache when absent.
        std::optional<std::filesystem::path> cacheRoot;
        // The applications folders, in order; the session's (and a file manager entry) when absent.
        std::optional<std::vector<std::filesystem::path>> searchDirs;
        // The folders whose mimeapps.list name the default file manager, most important first;
        // $XDG_CONFIG_HOME and $XDG_CONFIG_DIRS when absent. The applications folders follow them.
        std::optional<std::vector<std::filesystem::path>> configDirs;
        std::shared_ptr<Workspace> workspace;        // launches; nothing launches without it
        std::shared_ptr<IconRenderer> iconRenderer;  // draws; no new icons without it
        // Where icons are drawn; the installed main-thread dispatcher when empty.
        std::shared_ptr<MainThreadDispatcher> mainThread;
        double renderTimeout = 2.0;  // seconds a caller waits for the main thread
        // The locale whose collation orders the list ("de_DE", "zh_CN"); empty: the system's.
        std::string collationLocale;
    };

    // Icon sizes and cache bounds.
    static constexpr int minIconSize = 32;
    static constexpr int maxIconSize = 256;
    static constexpr size_t idCacheCap = 240;
    static constexpr size_t nameCacheCap = 200;
    static constexpr size_t diskCacheLimit = 400;
    static constexpr size_t diskCacheKept = 320;

    explicit DesktopAppCatalog(Options options);
    ~DesktopAppCatalog() override;

    std::vector<CatalogAppEntry> listApps() override;
    std::optional<std::vector<uint8_t>> iconPNG(const std::string& bundleID, const std::string& name,
                                                int size) override;
    AppLaunchResult launchApp(const std::string& identifier) override;

    // The desktop file an identifier names, as launching uses it; absent when it names none.
    std::optional<std::filesystem::path> resolveAppURL(const std::string& identifier);
    // The desktop file registered for folders (the file manager); absent when none is installed.
    std::optional<std::filesystem::path> fileManagerURL();
    // The desktop-file id of that file manager.
    std::optional<std::string> fileManagerID() override;

    const std::optional<std::filesystem::path>& iconCacheDir() const { return iconCacheDir_; }

  private:
    struct CachedIcon {
        std::vector<uint8_t> png;
        double stamp = 0;
    };

    std::optional<std::filesystem::path> fileManagerIn(const DesktopFileIndex& index) const;
    std::vector<CatalogAppEntry> listFrom(const DesktopFileIndex& index) const;
    std::optional<std::vector<uint8_t>> iconPNGForBundleID(const std::string& bundleID, int size);
    std::optional<std::vector<uint8_t>> iconPNGForAppName(const std::string& name, int size);
    std::optional<std::vector<uint8_t>> cachedOrRendered(const std::string& key, const DesktopEntry& entry,
                                                         int px, size_t cap);
    std::optional<std::vector<uint8_t>> render(const std::string& icon, int px);
    void storeInMemoryCache(const std::string& key, std::vector<uint8_t> png, double stamp, size_t cap);
    void evictIcon(const std::string& key);
    void writeDiskCache(const std::string& key, const std::vector<uint8_t>& png);
    void pruneDiskCache();
    bool isAllowedAppLocation(const std::filesystem::path& resolved) const;

    std::vector<std::filesystem::path> searchDirs_;
    bool usesDefaultSearchDirs_;
    // The parsed desktop files, shared with the other readers of the same folders.
    std::shared_ptr<DesktopFileIndexCache> desktopFiles_;
    std::vector<std::filesystem::path> configDirs_;
    std::optional<std::filesystem::path> iconCacheDir_;
    std::shared_ptr<Workspace> workspace_;
    std::shared_ptr<IconRenderer> iconRenderer_;
    std::shared_ptr<MainThreadDispatcher> mainThread_;
    double renderTimeout_;
    std::string collationLocale_;
    Guarded<std::map<std::string, CachedIcon>> memCache_;
};

}  // namespace tavlin
