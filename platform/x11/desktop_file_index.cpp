#include "platform/x11/desktop_file_index.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string_view>
#include <system_error>

#include "platform/paths.h"

namespace tavlin {

namespace {

namespace fs = std::filesystem;

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return char(std::tolower(c)); });
    return out;
}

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
    std::ifstream in(file);
    if (!in) return std::nullopt;
    DesktopEntry entry;
    bool inMainGroup = false;
    bool application = false;
    std::string line;
    // A desktop file is a few kilobytes; a huge one is not read to its end.
    for (int lines = 0; lines < 2000 && std::getline(in, line); ++lines) {
        if (line.empty() || line[0] == '#') continue;
        if (line[0] == '[') {
            inMainGroup = line.rfind("[Desktop Entry]", 0) == 0;
            continue;
        }
        if (!inMainGroup) continue;
        const size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        while (!key.empty() && key.back() == ' ') key.pop_back();
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        if (key == "Name")
            entry.name = unescaped(value);
        else if (key == "StartupWMClass")
            entry.wmClass = value;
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
    std::set<std::string> seen;
    for (const fs::path& folder : folders) {
        std::error_code error;
        fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (it.depth() > 3) it.disable_recursion_pending();
            const fs::path& path = it->path();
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
    const std::string wanted = lowered(wmClass);
    for (const DesktopEntry& e : entries_)
        if (!e.wmClass.empty() && lowered(e.wmClass) == wanted) return &e;
    for (const DesktopEntry& e : entries_)
        if (lowered(e.id) == wanted) return &e;
    return nullptr;
}

}  // namespace tavlin
