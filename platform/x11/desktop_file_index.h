#pragma once

#include <sys/types.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/clock.h"
#include "base/guarded.h"

namespace tavlin {

// An installed application as its desktop file describes it.
struct DesktopEntry {
    std::string id;              // the desktop-file id without ".desktop": "org.gnome.TextEditor", "kde-kate"
    std::string name;            // Name=
    std::string wmClass;         // StartupWMClass=, empty when absent
    std::filesystem::path path;  // the file as found in its folder (not resolved)
    std::string exec;            // Exec=, unescaped but not yet split into arguments
    std::string icon;            // Icon=: a theme icon name or an absolute file path
    std::string workingDirectory;        // Path=
    std::vector<std::string> mimeTypes;  // MimeType=
    bool noDisplay = false;              // NoDisplay=true: installed but kept out of menus
};

// The desktop files of the XDG data folders ($XDG_DATA_HOME, then $XDG_DATA_DIRS), each id taken from
// the first folder that has it, as the menu specification orders them.
class DesktopFileIndex {
  public:
    // The applications folders to read, most important first.
    static std::vector<std::filesystem::path> applicationFolders();

    explicit DesktopFileIndex(std::vector<std::filesystem::path> folders = applicationFolders());

    // One desktop file; absent when it cannot be read, is no application or is hidden. The id is left
    // empty.
    static std::optional<DesktopEntry> read(const std::filesystem::path& file);

    // Every application, in folder order.
    const std::vector<DesktopEntry>& entries() const { return entries_; }

    const DesktopEntry* byID(const std::string& id) const;
    // The entry for a window class: the one whose StartupWMClass is the class, else the one whose id
    // is the class, both compared without regard to case.
    const DesktopEntry* byWindowClass(const std::string& wmClass) const;

    // False once an application was installed, removed or renamed in the folders read: one of them
    // (or a subfolder read) has changed its entries, appeared or gone since this was built. Also false
    // while a folder's last change is too close to the build to tell it from one made during it.
    bool foldersUnchanged() const;

  private:
    // A folder's identity and the last change of its entries; absent when it does not exist.
    struct FolderStamp {
        std::filesystem::path folder;
        std::optional<std::pair<ino_t, timespec>> stamp;
    };
    static FolderStamp stampOf(const std::filesystem::path& folder);

    std::vector<DesktopEntry> entries_;
    std::vector<FolderStamp> folders_;
    timespec builtAt_{};  // the file system's clock when the build began
};

// The index built once and shared by its readers (the application list, the icons, the names of
// running applications), so a request does not read every desktop file again. It is built again when
// a folder changes, so a newly installed application shows at once, and at the latest after
// `lifetime`, for a desktop file edited in place. Any thread.
class DesktopFileIndexCache {
  public:
    static constexpr double lifetime = 30.0;  // seconds

    explicit DesktopFileIndexCache(std::vector<std::filesystem::path> folders,
                                   std::shared_ptr<Clock> clock = Clock::system());

    // One cache for a list of folders, shared in the process while anyone holds it.
    static std::shared_ptr<DesktopFileIndexCache> shared(const std::vector<std::filesystem::path>& folders);

    std::shared_ptr<const DesktopFileIndex> current();
    const std::vector<std::filesystem::path>& folders() const { return folders_; }

  private:
    struct Built {
        std::shared_ptr<const DesktopFileIndex> index;
        double builtAt = 0;
    };

    const std::vector<std::filesystem::path> folders_;
    const std::shared_ptr<Clock> clock_;
    Guarded<Built> built_;
};

}  // namespace tavlin
