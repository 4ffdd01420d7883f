// The XDG folders and desktop files the X11 workspace names applications by.
#include <gtest/gtest.h>

#include <chrono>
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

TEST(DesktopFileIndexTest, TheCacheIsSharedAndBuiltAgainWhenAFolderChangesOrItsTimeIsUp) {
    TempDir dir;
    const fs::path folder = dir.path() / "applications";
    const auto write = [](const fs::path& path, const std::string& name) {
        std::ofstream(path) << "[Desktop Entry]\nType=Application\nName=" << name << "\n";
    };
    fs::create_directories(folder / "kde");
    write(folder / "viewer.desktop", "Viewer");
    // Folders last changed long ago, as installed ones are: a change made now is told from them.
    const auto longAgo = fs::file_time_type::clock::now() - std::chrono::hours(1);
    const auto settle = [&] {
        for (const fs::path& f : {folder, folder / "kde"}) fs::last_write_time(f, longAgo);
    };
    settle();
    const auto clock = std::make_shared<ManualClock>();
    DesktopFileIndexCache cache({folder}, clock);

    const auto first = cache.current();
    EXPECT_EQ(cache.current(), first);  // read once, then shared
    ASSERT_NE(first->byID("viewer"), nullptr);

    // An application installed in a subfolder shows at once.
    write(folder / "kde" / "term.desktop", "Terminal");
    const auto installed = cache.current();
    EXPECT_NE(installed, first);
    EXPECT_NE(installed->byID("kde-term"), nullptr);
    settle();
    const auto settled = cache.current();
    EXPECT_EQ(cache.current(), settled);

    // A desktop file edited in place leaves its folder as it was: the new name shows once the time is up.
    write(folder / "viewer.desktop", "Picture Viewer");
    EXPECT_EQ(cache.current()->byID("viewer")->name, "Viewer");
    clock->advance(DesktopFileIndexCache::lifetime);
    EXPECT_EQ(cache.current()->byID("viewer")->name, "Picture Viewer");

    // One cache per folder list in the process.
    const auto shared = DesktopFileIndexCache::shared({folder});
    EXPECT_EQ(DesktopFileIndexCache::shared({folder}), shared);
    EXPECT_NE(DesktopFileIndexCache::shared({folder / "kde"}), shared);
}

}  // namespace
}  // namespace tavlin
