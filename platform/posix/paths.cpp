#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace tavlin::platform {

namespace {
const char* nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}
}  // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::filesystem::path applicationSupportDirectory() {
    if (const char* data = nonEmptyEnv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path configHomeDirectory() {
    if (const char* c = nonEmptyEnv("XDG_CONFIG_HOME"); c != nullptr && c[0] == '/') return c;
    return homeDirectory() / ".config";
}

std::filesystem::path sharedApplicationSupportDirectory() {
    return "/var/lib";
}

namespace {

// Reads one entry such as XDG_DOWNLOAD_DIR="$HOME/Downloads" from the user-dirs file.
std::filesystem::path userDirectory(const std::string& key, const char* fallback) {
    const std::filesystem::path home = homeDirectory();
    std::ifstream in(configHomeDirectory() / "user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        if (!line.starts_with(key + "=\"") || line.size() < key.size() + 3 || line.back() != '"') continue;
        std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
        if (value.starts_with("$HOME")) {
            value = home.string() + value.substr(5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        // The user's own home folder is what the file says when the folder is switched off.
        auto bare = [](std::filesystem::path p) {
            std::string t = p.lexically_normal().string();
            while (t.size() > 1 && t.back() == '/') t.pop_back();
            return t;
        };
        if (bare(value) == bare(home)) break;
        return value;
    }
    return home / fallback;
}

}  // namespace

std::filesystem::path downloadsDirectory() {
    return userDirectory("XDG_DOWNLOAD_DIR", "Downloads");
}
std::filesystem::path documentsDirectory() {
    return userDirectory("XDG_DOCUMENTS_DIR", "Documents");
}
std::filesystem::path picturesDirectory() {
    return userDirectory("XDG_PICTURES_DIR", "Pictures");
}
std::filesystem::path desktopDirectory() {
    return userDirectory("XDG_DESKTOP_DIR", "Desktop");
}

std::filesystem::path temporaryDirectory() {
    if (const char* tmp = nonEmptyEnv("TMPDIR")) return tmp;
    return "/tmp";
}

}  // namespace tavlin::platform
