#include "TavlinMac/apps/desktop_app_catalog.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include <QString>

#include "TavlinMac/catalogues/natural_order.h"
#include "base/file_io.h"
#include "base/main_thread.h"
#include "base/strings.h"
#include "platform/icon_renderer.h"
#include "platform/paths.h"
#include "platform/workspace.h"
#include "platform/x11/desktop_file_index.h"

namespace tavlin {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view desktopSuffix = ".desktop";
// The suffix the phone puts on application names.
constexpr std::string_view appSuffix = ".app";
constexpr std::string_view folderMimeType = "inode/directory";
constexpr size_t maxBundleIDLength = 160;

// The icon cache's PNG files are read whole; a drawn icon is far smaller.
constexpr std::size_t maxCachedIconBytes = 4 << 20;

// Seconds since 1970 of the file's last content change; absent when it cannot be read.
std::optional<double> modificationTime(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return double(info.st_mtim.tv_sec) + double(info.st_mtim.tv_nsec) / 1e9;
}

// The symbolic links resolved; absent when the path does not exist.
std::optional<fs::path> resolved(const fs::path& path) {
    std::error_code error;
    fs::path result = fs::canonical(path, error);
    if (error) return std::nullopt;
    return result;
}

// The latest change among the desktop file as listed, the file it resolves to and an icon file it
// names, so an updated entry or a replaced icon is drawn again. 0 when none can be read.
double appModificationStamp(const DesktopEntry& entry) {
    double stamp = 0;
    const auto consider = [&stamp](const fs::path& path) {
        if (auto time = modificationTime(path)) stamp = std::max(stamp, *time);
    };
    consider(entry.path);
    if (auto real = resolved(entry.path); real && *real != entry.path) consider(*real);
    if (!entry.icon.empty() && entry.icon.front() == '/') consider(entry.icon);
    return stamp;
}

bool isValidBundleID(std::string_view id) {
    if (id.empty() || id.size() > maxBundleIDLength || id.find("..") != std::string_view::npos) return false;
    return std::all_of(id.begin(), id.end(), [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
               c == '_' || c == '-';
    });
}

std::vector<fs::path> configFolders() {
    std::vector<fs::path> folders{platform::configHomeDirectory()};
    const char* dirs = std::getenv("XDG_CONFIG_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/etc/xdg";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        if (!dir.empty() && dir.front() == '/') folders.emplace_back(dir);
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return folders;
}

// The desktop-file ids a mimeapps.list (or the older defaults.list) names as default for a type.
std::vector<std::string> defaultApplications(const fs::path& file, std::string_view mimeType) {
    std::ifstream in(file);
    std::vector<std::string> ids;
    bool inDefaults = false;
    std::string line;
    for (int lines = 0; in && lines < 5000 && std::getline(in, line); ++lines) {
        const std::string_view text = trimmedView(line);
        if (text.empty() || text.front() == '#') continue;
        if (text.front() == '[') {
            inDefaults = text == "[Default Applications]";
            continue;
        }
        const size_t equals = text.find('=');
        if (!inDefaults || equals == std::string_view::npos ||
            trimmedView(text.substr(0, equals)) != mimeType)
            continue;
        std::string_view values = trimmedView(text.substr(equals + 1));
        while (!values.empty()) {
            const size_t semicolon = values.find(';');
            const std::string_view value = trimmedView(values.substr(0, semicolon));
            if (value.ends_with(desktopSuffix)) ids.emplace_back(withoutSuffix(value, desktopSuffix));
            if (semicolon == std::string_view::npos) break;
            values.remove_prefix(semicolon + 1);
        }
    }
    return ids;
}

CatalogAppEntry catalogEntry(const DesktopEntry& entry) {
    return {entry.name.empty() ? entry.id : entry.name, entry.path.string(), entry.id};
}

}  // namespace

DesktopAppCatalog::DesktopAppCatalog(Options options)
    : searchDirs_(options.searchDirs.value_or(DesktopFileIndex::applicationFolders())),
      usesDefaultSearchDirs_(!options.searchDirs),
      desktopFiles_(DesktopFileIndexCache::shared(searchDirs_)),
      configDirs_(options.configDirs.value_or(configFolders())),
      workspace_(std::move(options.workspace)),
      iconRenderer_(std::move(options.iconRenderer)),
      mainThread_(std::move(options.mainThread)),
      renderTimeout_(options.renderTimeout),
      collationLocale_(std::move(options.collationLocale)) {
    if (options.cacheRoot) iconCacheDir_ = *options.cacheRoot / "appicons";
}

DesktopAppCatalog::~DesktopAppCatalog() = default;

std::optional<fs::path> DesktopAppCatalog::fileManagerIn(const DesktopFileIndex& index) const {
    std::vector<fs::path> lists;
    for (const fs::path& folder : configDirs_) lists.push_back(folder / "mimeapps.list");
    for (const fs::path& folder : searchDirs_) {
        lists.push_back(folder / "mimeapps.list");
        lists.push_back(folder / "defaults.list");
    }
    for (const fs::path& list : lists) {
        for (const std::string& id : defaultApplications(list, folderMimeType))
            if (const DesktopEntry* entry = index.byID(id)) return entry->path;
    }
    // No default set: the first installed application that opens folders.
    for (const DesktopEntry& entry : index.entries()) {
        if (std::find(entry.mimeTypes.begin(), entry.mimeTypes.end(), folderMimeType) !=
            entry.mimeTypes.end())
            return entry.path;
    }
    return std::nullopt;
}

std::optional<fs::path> DesktopAppCatalog::fileManagerURL() {
    return fileManagerIn(*desktopFiles_->current());
}

std::optional<std::string> DesktopAppCatalog::fileManagerID() {
    const std::optional<fs::path> manager = fileManagerURL();
    if (!manager) return std::nullopt;
    return std::string(withoutSuffix(manager->filename().native(), desktopSuffix));
}

std::vector<CatalogAppEntry> DesktopAppCatalog::listApps() {
    return listFrom(*desktopFiles_->current());
}

std::vector<CatalogAppEntry> DesktopAppCatalog::listFrom(const DesktopFileIndex& index) const {
    std::vector<CatalogAppEntry> apps;
    std::set<fs::path> seen;
    // A file linked into several folders is one application: the first place it is met names it.
    const auto firstSighting = [&seen](const fs::path& path) {
        return seen.insert(resolved(path).value_or(path)).second;
    };
    for (const DesktopEntry& entry : index.entries()) {
        if (entry.noDisplay || !firstSighting(entry.path)) continue;
        apps.push_back(catalogEntry(entry));
    }
    if (usesDefaultSearchDirs_) {
        // The file manager belongs in the list even when its entry is kept out of menus.
        if (auto manager = fileManagerIn(index); manager && firstSighting(*manager)) {
            if (auto entry = DesktopFileIndex::read(*manager)) {
                entry->id = std::string(withoutSuffix(manager->filename().native(), desktopSuffix));
                const bool listed = std::any_of(apps.begin(), apps.end(), [&](const CatalogAppEntry& app) {
                    return app.bundleID == entry->id;
                });
                if (!listed) apps.push_back(catalogEntry(*entry));
            }
        }
    }
    // By the locale's collation, letter case and accents placed as the language places them; names
    // that collate alike in a fixed order.
    const NaturalNameOrder order(collationLocale_);
    std::stable_sort(apps.begin(), apps.end(), [&order](const CatalogAppEntry& a, const CatalogAppEntry& b) {
        if (order.less(a.name, b.name)) return true;
        if (order.less(b.name, a.name)) return false;
        return a.name < b.name;
    });
    return apps;
}

std::optional<std::vector<uint8_t>> DesktopAppCatalog::iconPNG(const std::string& bundleID,
                                                               const std::string& name, int size) {
    const std::string id(trimmedView(bundleID));
    if (!id.empty()) {
        if (auto png = iconPNGForBundleID(id, size)) return png;
    }
    const std::string appName(trimmedView(name));
    if (appName.empty()) return std::nullopt;
    return iconPNGForAppName(appName, size);
}

std::optional<std::vector<uint8_t>> DesktopAppCatalog::iconPNGForBundleID(const std::string& bundleID,
                                                                          int size) {
    const int px = std::clamp(size, minIconSize, maxIconSize);
    if (!isValidBundleID(bundleID)) return std::nullopt;
    const std::string key = "bid_" + bundleID + "@" + std::to_string(px);
    const auto index = desktopFiles_->current();
    const DesktopEntry* entry = index->byID(bundleID);
    if (!entry) {
        evictIcon(key);
        return std::nullopt;
    }
    return cachedOrRendered(key, *entry, px, idCacheCap);
}

std::optional<std::vector<uint8_t>> DesktopAppCatalog::iconPNGForAppName(const std::string& name, int size) {
    const int px = std::clamp(size, minIconSize, maxIconSize);
    std::string_view trimmed = name;
    while (!trimmed.empty() && trimmed.front() == '/') trimmed.remove_prefix(1);
    while (!trimmed.empty() && trimmed.back() == '/') trimmed.remove_suffix(1);
    const size_t slash = trimmed.rfind('/');
    const std::string fileName(slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1));
    const bool isDesktopFile = fileName.ends_with(desktopSuffix);
    if ((!isDesktopFile && !fileName.ends_with(appSuffix)) || fileName.find('\\') != std::string::npos ||
        fileName.find("..") != std::string::npos)
        return std::nullopt;
    const std::string key = fileName + "@" + std::to_string(px);

    // A desktop file's name is looked for in the folders in order; a shown name followed by ".app" is
    // the listed application of that name.
    std::optional<DesktopEntry> found;
    if (isDesktopFile) {
        for (const fs::path& folder : searchDirs_) {
            std::error_code error;
            if (fs::is_regular_file(folder / fileName, error) &&
                (found = DesktopFileIndex::read(folder / fileName)))
                break;
        }
    } else {
        const std::string_view shown = withoutSuffix(fileName, appSuffix);
        const auto index = desktopFiles_->current();
        for (const DesktopEntry& entry : index->entries()) {
            if (!entry.noDisplay && entry.name == shown) {
                found = entry;
                break;
            }
        }
        if (!found && asciiLowercased(fileName) == "finder.app") {
            if (auto manager = fileManagerIn(*index)) found = DesktopFileIndex::read(*manager);
        }
    }
    if (!found) {
        evictIcon(key);
        return std::nullopt;
    }
    return cachedOrRendered(key, *found, px, nameCacheCap);
}

std::optional<std::vector<uint8_t>> DesktopAppCatalog::cachedOrRendered(const std::string& key,
                                                                        const DesktopEntry& entry, int px,
                                                                        size_t cap) {
    const double stamp = appModificationStamp(entry);
    // Half a second of slack for file systems with coarse times.
    const double freshFrom = stamp - 0.5;
    auto fresh = memCache_.withLock([&](auto& cache) -> std::optional<std::vector<uint8_t>> {
        const auto it = cache.find(key);
        if (it == cache.end() || it->second.stamp < freshFrom) return std::nullopt;
        return it->second.png;
    });
    if (fresh) return fresh;

    if (iconCacheDir_) {
        const fs::path file = *iconCacheDir_ / (key + ".png");
        const auto time = modificationTime(file);
        if (time && *time >= freshFrom) {
            const FileReadResult read = readWholeFile(file, maxCachedIconBytes);
            // An unreadable or empty file is drawn again.
            if (read && !read.data.empty()) {
                std::vector<uint8_t> png(read.data.begin(), read.data.end());
                storeInMemoryCache(key, png, stamp, cap);
                return png;
            }
        }
    }

    auto png = render(entry.icon, px);
    if (!png) return std::nullopt;
    storeInMemoryCache(key, *png, stamp, cap);
    writeDiskCache(key, *png);
    return png;
}

std::optional<std::vector<uint8_t>> DesktopAppCatalog::render(const std::string& icon, int px) {
    if (icon.empty() || !iconRenderer_) return std::nullopt;
    MainThreadDispatcher* dispatcher = mainThread_ ? mainThread_.get() : MainThread::installed().get();
    auto drawn = MainThread::runSync(dispatcher, renderTimeout_, [renderer = iconRenderer_, icon, px] {
        return renderer->renderPNG(icon, px);
    });
    if (!drawn) return std::nullopt;
    return std::move(*drawn);
}

void DesktopAppCatalog::storeInMemoryCache(const std::string& key, std::vector<uint8_t> png, double stamp,
                                           size_t cap) {
    memCache_.withLock([&](auto& cache) {
        // A full cache starts over rather than tracking use.
        if (!cache.count(key) && cache.size() >= cap) cache.clear();
        cache[key] = CachedIcon{std::move(png), stamp};
    });
}

void DesktopAppCatalog::evictIcon(const std::string& key) {
    memCache_.withLock([&](auto& cache) { cache.erase(key); });
    if (!iconCacheDir_) return;
    std::error_code ignored;
    fs::remove(*iconCacheDir_ / (key + ".png"), ignored);
}

void DesktopAppCatalog::writeDiskCache(const std::string& key, const std::vector<uint8_t>& png) {
    if (!iconCacheDir_) return;
    std::error_code error;
    fs::create_directories(*iconCacheDir_, error);
    // Written beside and renamed, so a reader never sees half a file; each writer has a temporary file
    // of its own, as two requests may draw the same icon at once. A failed write only costs a redraw.
    const std::string_view bytes(reinterpret_cast<const char*>(png.data()), png.size());
    if (writeFileAtomically(*iconCacheDir_ / (key + ".png"), bytes, 0644)) return;
    pruneDiskCache();
}

void DesktopAppCatalog::pruneDiskCache() {
    if (!iconCacheDir_) return;
    std::error_code error;
    std::vector<std::pair<double, fs::path>> icons;
    size_t entries = 0;
    for (fs::directory_iterator it(*iconCacheDir_, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (name.empty() || name.front() == '.') continue;
        ++entries;
        std::error_code typeError;
        if (it->is_regular_file(typeError) && lowerCasedExtension(it->path().native()) == "png")
            icons.emplace_back(modificationTime(it->path()).value_or(0), it->path());
    }
    if (entries <= diskCacheLimit || icons.size() <= diskCacheLimit) return;
    std::sort(icons.begin(), icons.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (size_t i = diskCacheKept; i < icons.size(); ++i) fs::remove(icons[i].second, error);
}

bool DesktopAppCatalog::isAllowedAppLocation(const fs::path& path) const {
    const std::string text = path.string();
    if (!text.ends_with(desktopSuffix)) return false;
    for (const fs::path& folder : searchDirs_) {
        const auto root = resolved(folder);
        if (!root) continue;
        std::string prefix = root->lexically_normal().string();
        if (prefix.empty() || prefix.back() != '/') prefix += '/';
        if (text.size() > prefix.size() && text.starts_with(prefix)) return true;
    }
    return false;
}

std::optional<fs::path> DesktopAppCatalog::resolveAppURL(const std::string& identifier) {
    const std::string lower = asciiLowercased(identifier);
    if (lower == "finder" || lower == "finder.app" || identifier == "访达" ||
        lower == "/system/library/coreservices/finder.app")
        return fileManagerURL();

    if (!identifier.empty() && identifier.front() == '/') {
        if (!identifier.ends_with(desktopSuffix)) return std::nullopt;
        const auto real = resolved(identifier);
        std::error_code error;
        if (!real || !isAllowedAppLocation(*real) || !fs::is_regular_file(*real, error)) return std::nullopt;
        return *real;
    }

    const auto index = desktopFiles_->current();
    // An identifier: the desktop-file id, with or without its suffix.
    const bool looksLikeID = identifier.ends_with(desktopSuffix) ||
                             (identifier.find('.') != std::string::npos && !identifier.ends_with(appSuffix));
    if (looksLikeID) {
        if (const DesktopEntry* entry = index->byID(std::string(withoutSuffix(identifier, desktopSuffix))))
            return entry->path;
    }
    // A name as the list shows it, letter case aside in any script.
    const QString name = QString::fromStdString(std::string(withoutSuffix(identifier, appSuffix)));
    for (const CatalogAppEntry& app : listFrom(*index)) {
        if (QString::fromStdString(app.name).compare(name, Qt::CaseInsensitive) == 0) return fs::path(app.path);
    }
    // Ids without a dot ("firefox") are what the list hands out as identifiers too.
    if (!looksLikeID && isValidBundleID(identifier)) {
        if (const DesktopEntry* entry = index->byID(identifier)) return entry->path;
    }
    return std::nullopt;
}

AppLaunchResult DesktopAppCatalog::launchApp(const std::string& identifier) {
    const std::string trimmed(trimmedView(identifier));
    if (trimmed.empty()) return {false, std::string("missing app identifier")};
    const auto url = resolveAppURL(trimmed);
    if (!url) return {false, "找不到应用：" + trimmed};
    if (!workspace_) return {false, std::string("launching applications is not available")};
    if (auto error = workspace_->launchApplication(*url)) return {false, std::move(*error)};
    return {true, std::nullopt};
}

}  // namespace tavlin
