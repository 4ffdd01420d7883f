#include "platform/x11/desktop_file_index.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>
#include <system_error>

#include "base/file_io.h"
#include "base/strings.h"
#include "platform/paths.h"

namespace tavlin {

namespace {

namespace fs = std::filesystem;

// A desktop file is a few kilobytes, translations and all; a larger one is no application's.
constexpr std::size_t maxDesktopFileBytes = 1 << 20;

// A string value with the key-file escapes (\s, \n, \t, \r, \\) turned into their characters; other
// backslashes stay for the readers of the value (Exec quoting).
std::string unescaped(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[i + 1]) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += value.substr(i, 2);
                break;
        }
        ++i;
    }
    return out;
}

std::vector<std::string> listValue(std::string_view value) {
    std::vector<std::string> items;
    while (!value.empty()) {
        const size_t semicolon = value.find(';');
        if (semicolon != 0) items.emplace_back(value.substr(0, semicolon));
        if (semicolon == std::string_view::npos) break;
        value.remove_prefix(semicolon + 1);
    }
    return items;
}

}  // namespace

// The keys of the [Desktop Entry] group this program reads.
std::optional<DesktopEntry> DesktopFileIndex::read(const fs::path& file) {
    const FileReadResult text = readWholeFile(file, maxDesktopFileBytes);
    if (!text) return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    bool application = false;
    std::string_view rest = text.data;
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line.starts_with("[Desktop Entry]");
            continue;
        }
        if (!inMainGroup) continue;
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        std::string_view value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.remove_suffix(1);
        while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "Name")
            entry.name = unescaped(value);
        else if (key == "StartupWMClass")
            entry.wmClass = std::string(value);
        else if (key == "Type")
            application = value == "Application";
        else if (key == "Exec")
            entry.exec = unescaped(value);
        else if (key == "Icon")
            entry.icon = unescaped(value);
        else if (key == "Path")
            entry.workingDirectory = unescaped(value);
        else if (key == "MimeType")
            entry.mimeTypes = listValue(value);
        else if (key == "NoDisplay")
            entry.noDisplay = value == "true";
        else if (key == "Hidden" && value == "true")
            return std::nullopt;  // a deleted entry
    }
    if (!application) return std::nullopt;
    entry.path = file;
    return entry;
}

std::vector<fs::path> DesktopFileIndex::applicationFolders() {
    std::vector<fs::path> folders{platform::applicationSupportDirectory() / "applications"};
    const char* dirs = std::getenv("XDG_DATA_DIRS");
    std::string_view list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
    while (!list.empty()) {
        const size_t colon = list.find(':');
        const std::string_view dir = list.substr(0, colon);
        if (!dir.empty()) folders.push_back(fs::path(dir) / "applications");
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return folders;
}

DesktopFileIndex::DesktopFileIndex(std::vector<fs::path> folders) {
    ::clock_gettime(CLOCK_REALTIME, &builtAt_);
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        // Each folder is stamped before it is listed: a change while it is read shows as a change.
        folders_.push_back(stampOf(folder));
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it.depth() > 3) it.disable_recursion_pending();
            const fs::path& path = it->path();
            std::error_code typeError;
            if (it.depth() <= 3 && it->is_directory(typeError) && !it->is_symlink(typeError)) {
                folders_.push_back(stampOf(path));
                continue;
            }
            if (path.extension() != ".desktop" || !it->is_regular_file(error)) continue;
            // The id is the path below the folder with '/' turned into '-'.
            std::string id = fs::relative(path, folder, error).replace_extension().generic_string();
            std::replace(id.begin(), id.end(), '/', '-');
            if (error || id.empty() || !seen.insert(id).second) continue;
            if (auto entry = read(path)) {
                entry->id = id;
                entries_.push_back(std::move(*entry));
            }
        }
    }
}

const DesktopEntry* DesktopFileIndex::byID(const std::string& id) const {
    for (const DesktopEntry& e : entries_)
        if (e.id == id) return &e;
    return nullptr;
}

const DesktopEntry* DesktopFileIndex::byWindowClass(const std::string& wmClass) const {
    if (wmClass.empty()) return nullptr;
    for (const DesktopEntry& e : entries_)
        if (!e.wmClass.empty() && equalsIgnoringASCIICase(e.wmClass, wmClass)) return &e;
    for (const DesktopEntry& e : entries_)
        if (equalsIgnoringASCIICase(e.id, wmClass)) return &e;
    return nullptr;
}

DesktopFileIndex::FolderStamp DesktopFileIndex::stampOf(const fs::path& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return {folder, std::nullopt};
    return {folder, std::make_pair(info.st_ino, info.st_mtim)};
}

bool DesktopFileIndex::foldersUnchanged() const {
    // Folder times move in coarse steps: a change in the same step as the build would leave the time
    // as stamped, so a folder changed shortly before the build is looked at again.
    constexpr time_t settled = 2;
    const bool racy = std::any_of(folders_.begin(), folders_.end(), [&](const FolderStamp& known) {
        return known.stamp && known.stamp->second.tv_sec + settled >= builtAt_.tv_sec;
    });
    if (racy) return false;
    const auto same = [](const FolderStamp& a, const FolderStamp& b) {
        if (!a.stamp || !b.stamp) return a.stamp.has_value() == b.stamp.has_value();
        return a.stamp->first == b.stamp->first && a.stamp->second.tv_sec == b.stamp->second.tv_sec &&
               a.stamp->second.tv_nsec == b.stamp->second.tv_nsec;
    };
    return std::all_of(folders_.begin(), folders_.end(),
                       [&](const FolderStamp& known) { return same(known, stampOf(known.folder)); });
}

DesktopFileIndexCache::DesktopFileIndexCache(std::vector<fs::path> folders, std::shared_ptr<Clock> clock)
    : folders_(std::move(folders)), clock_(std::move(clock)) {}

std::shared_ptr<DesktopFileIndexCache> DesktopFileIndexCache::shared(const std::vector<fs::path>& folders) {
    static Guarded<std::map<std::vector<fs::path>, std::weak_ptr<DesktopFileIndexCache>>> caches;
    return caches.withLock([&](auto& byFolders) {
        std::erase_if(byFolders, [](const auto& entry) { return entry.second.expired(); });
        std::weak_ptr<DesktopFileIndexCache>& slot = byFolders[folders];
        auto cache = slot.lock();
        if (!cache) {
            cache = std::make_shared<DesktopFileIndexCache>(folders);
            slot = cache;
        }
        return cache;
    });
}

std::shared_ptr<const DesktopFileIndex> DesktopFileIndexCache::current() {
    const double now = clock_->monotonic();
    const Built known = built_.withLock([](const Built& b) { return b; });
    // The folders are looked at outside the lock; two callers that miss together both build, and the
    // later index stays.
    if (known.index && now - known.builtAt < lifetime && known.index->foldersUnchanged()) return known.index;
    auto fresh = std::make_shared<const DesktopFileIndex>(folders_);
    built_.withLock([&](Built& b) { b = Built{fresh, now}; });
    return fresh;
}

}  // namespace tavlin
