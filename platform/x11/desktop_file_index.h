#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

  private:
    std::vector<DesktopEntry> entries_;
};

}  // namespace tavlin
