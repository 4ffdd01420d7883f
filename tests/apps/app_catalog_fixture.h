#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/apps/desktop_app_catalog.h"
#include "platform/icon_renderer.h"
#include "platform/workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {

// Records the desktop files it is asked to launch; fails them when told to.
class RecordingLaunchWorkspace final : public Workspace {
  public:
    bool available() const override { return true; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::string> launchApplication(const std::filesystem::path& desktopFile) override {
        std::lock_guard lock(mutex);
        launched.push_back(desktopFile);
        return failure;
    }

    std::mutex mutex;
    std::vector<std::filesystem::path> launched;
    std::optional<std::string> failure;
};

// Draws "png:<icon>@<px>" and counts its calls.
class RecordingIconRenderer final : public IconRenderer {
  public:
    std::optional<std::vector<uint8_t>> renderPNG(const std::string& icon, int px) override {
        calls.push_back(icon + "@" + std::to_string(px));
        const std::string text = "png:" + icon + "@" + std::to_string(px);
        return std::vector<uint8_t>(text.begin(), text.end());
    }
    std::vector<std::string> calls;
};

inline std::string pngText(const std::optional<std::vector<uint8_t>>& png) {
    return png ? std::string(png->begin(), png->end()) : std::string("(none)");
}

// Sets a file's modification time, in seconds since 1970.
inline void setModificationTime(const std::filesystem::path& path, double seconds) {
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = time_t(seconds);
    times[0].tv_nsec = times[1].tv_nsec = long((seconds - double(time_t(seconds))) * 1e9);
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Three applications folders (user, local, system), a configuration folder and a cache root.
struct CatalogFolders {
    TempDir dir{"tavlin-catalog"};
    std::filesystem::path user = dir.path() / "home/applications";
    std::filesystem::path local = dir.path() / "local/applications";
    std::filesystem::path system = dir.path() / "system/applications";
    std::filesystem::path config = dir.path() / "config";
    std::filesystem::path cacheRoot = dir.path() / "state";

    static std::string app(const std::string& name, const std::string& extra = "") {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=run-" + name + "\nIcon=icon-" +
               name + "\n" + extra;
    }
    void write(const std::filesystem::path& file, const std::string& text) const {
        writeTextFile(file, text);
    }

    DesktopAppCatalog::Options options() const {
        DesktopAppCatalog::Options o;
        o.cacheRoot = cacheRoot;
        o.searchDirs = std::vector<std::filesystem::path>{user, local, system};
        o.configDirs = std::vector<std::filesystem::path>{config};
        return o;
    }
};

}  // namespace tavlin
