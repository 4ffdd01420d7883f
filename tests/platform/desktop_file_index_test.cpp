// The XDG folders and desktop files the X11 workspace names applications by.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/x11/desktop_file_index.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

TEST(DesktopFileIndexTest, ApplicationFoldersFollowTheXDGOrder) {
    ScopedEnv home("XDG_DATA_HOME", "/tmp/tavlin-home");
    ScopedEnv dirs("XDG_DATA_DIRS", "/a::/b");
    EXPECT_EQ(DesktopFileIndex::applicationFolders(),
              (std::vector<fs::path>{"/tmp/tavlin-home/applications", "/a/applications", "/b/applications"}));
    ScopedEnv none("XDG_DATA_DIRS", "");
    EXPECT_EQ(DesktopFileIndex::applicationFolders(),
              (std::vector<fs::path>{"/tmp/tavlin-home/applications", "/usr/local/share/applications",
                                     "/usr/share/applications"}));
}

TEST(DesktopFileIndexTest, OnlyApplicationsCountAndTheFirstFolderWins) {
    TempDir dir;
    const auto write = [](const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    };
    write(dir.path() / "a/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer A\n");
    write(dir.path() / "b/viewer.desktop", "[Desktop Entry]\nType=Application\nName=Viewer B\n");
    write(dir.path() / "b/site.desktop", "[Desktop Entry]\nType=Link\nName=Site\nURL=x\n");
    write(dir.path() / "b/kde/term.desktop",
          "[Desktop Entry]\nName = Terminal\nType=Application\nStartupWMClass=Konsole\n");
    const DesktopFileIndex index({dir.path() / "a", dir.path() / "b", dir.path() / "missing"});
    ASSERT_NE(index.byID("viewer"), nullptr);
    EXPECT_EQ(index.byID("viewer")->name, "Viewer A");
    EXPECT_EQ(index.byID("site"), nullptr);
    ASSERT_NE(index.byWindowClass("konsole"), nullptr);
    EXPECT_EQ(index.byWindowClass("konsole")->id, "kde-term");
    EXPECT_EQ(index.byWindowClass("konsole")->name, "Terminal");
    EXPECT_EQ(index.byWindowClass(""), nullptr);
}

}  // namespace
}  // namespace tavlin
