// The front application of the X session, named through a window's hints, its class and the desktop
// files of private XDG data folders.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/x11/x11_workspace.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

class X11WorkspaceTest : public XDisplayTest {
  protected:
    void SetUp() override {
        XDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        const fs::path home = dir.path() / "home";
        const fs::path system = dir.path() / "system";
        writeFile(home / "applications/org.example.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Example Editor\nExec=editor\n");
        // A user's file hides the system's file of the same id.
        writeFile(system / "applications/org.example.Editor.desktop",
                  "[Desktop Entry]\nType=Application\nName=Old Editor\n");
        writeFile(system / "applications/org.example.Sketch.desktop",
                  "[Desktop Entry]\nType=Application\nName=Sketch\nStartupWMClass=TavlinSketch\n"
                  "[Desktop Action New]\nName=New sketch\n");
        writeFile(system / "applications/tavlin/notes.desktop",
                  "[Desktop Entry]\nType=Application\nName=Notes\n");
        writeFile(system / "applications/tavlin-gone.desktop",
                  "[Desktop Entry]\nType=Application\nName=Gone\nHidden=true\n");
        dataHome.emplace("XDG_DATA_HOME", home.string());
        dataDirs.emplace("XDG_DATA_DIRS", system.string());
    }
    TempDir dir;
    std::optional<ScopedEnv> dataHome, dataDirs;
};

TEST_F(X11WorkspaceTest, TheActiveWindowNamesTheFrontApplication) {
    XEventClient window({0, 0, 50, 50});
    ASSERT_FALSE(window.error()) << *window.error();
    X11Workspace workspace;
    ASSERT_TRUE(workspace.available());

    x.setActiveWindow(0);
    EXPECT_EQ(workspace.frontmostApplication(), std::nullopt);
    x.setActiveWindow(window.window());

    struct Case {
        const char* what;
        std::string instance, className;
        std::optional<std::string> hint;
        RunningApplication expected;
    };
    const int32_t pid = ::getpid();
    const Case cases[] = {
        {"hinted id with a desktop file",
         "editor",
         "Editor",
         "org.example.Editor.desktop",
         {"org.example.Editor", "Example Editor", pid}},
        {"hinted id without a desktop file",
         "x",
         "X",
         "org.example.Unknown",
         {"org.example.Unknown", "X", pid}},
        {"class claimed by StartupWMClass",
         "sketch",
         "tavlinsketch",
         std::nullopt,
         {"org.example.Sketch", "Sketch", pid}},
        {"class equal to an id in a subfolder",
         "notes",
         "Tavlin-Notes",
         std::nullopt,
         {"tavlin-notes", "Notes", pid}},
        {"class of a hidden desktop file",
         "gone",
         "tavlin-gone",
         std::nullopt,
         {"tavlin-gone", "tavlin-gone", pid}},
        {"class without a desktop file", "thing", "Thing", std::nullopt, {"Thing", "Thing", pid}},
    };
    for (const Case& c : cases) {
        window.setIdentity(pid, c.instance, c.className, c.hint);
        EXPECT_EQ(workspace.frontmostApplication(), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace tavlin
