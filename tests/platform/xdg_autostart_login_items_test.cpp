// The autostart entry as a desktop session reads it: GLib's key-file reader and argument splitter
// give back the program's path whole, whatever characters it holds, and "--background".
#include <glib.h>
#include <gtest/gtest.h>

#include <memory>

#include "platform/posix/xdg_autostart_login_items.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

// The Exec line's arguments as GLib splits them; none when the entry does not read.
std::optional<std::vector<std::string>> execArguments(const std::filesystem::path& entry) {
    std::unique_ptr<GKeyFile, decltype(&g_key_file_free)> file(g_key_file_new(), g_key_file_free);
    if (!g_key_file_load_from_file(file.get(), entry.c_str(), G_KEY_FILE_NONE, nullptr)) return std::nullopt;
    gchar* exec = g_key_file_get_string(file.get(), "Desktop Entry", "Exec", nullptr);
    if (!exec) return std::nullopt;
    gint count = 0;
    gchar** argv = nullptr;
    const bool parsed = g_shell_parse_argv(exec, &count, &argv, nullptr);
    g_free(exec);
    if (!parsed) return std::nullopt;
    std::vector<std::string> arguments(argv, argv + count);
    g_strfreev(argv);
    return arguments;
}

TEST(XdgAutostartLoginItems, TheProgramPathSurvivesTheDesktopsReading) {
    const std::string paths[] = {
        "/opt/tavlin/TavlinMac",   "/home/a b/My Apps/Tavlin", "/tmp/q\"uote'single",
        "/tmp/back\\slash\\\\two", "/tmp/$HOME`id`;rm -rf x",  "/tmp/tab\there",
        "/tmp/new\nline",
    };
    for (const auto& path : paths) {
        TempDir dir;
        XdgAutostartLoginItems items(dir.path(), "org.example.app", path, "Example");
        ASSERT_EQ(items.registerMainApp(), std::nullopt);
        EXPECT_EQ(items.entryPath(), dir.path() / "autostart" / "org.example.app.desktop");
        EXPECT_EQ(execArguments(items.entryPath()), (std::vector<std::string>{path, "--background"})) << path;
    }
}

TEST(XdgAutostartLoginItems, APercentSignIsNotAFieldCode) {
    EXPECT_EQ(XdgAutostartLoginItems::quotedExecArgument("/opt/100%f"), "\"/opt/100%%f\"");
}

TEST(XdgAutostartLoginItems, FollowsTheUsersConfigurationFolder) {
    TempDir dir;
    ScopedEnv config("XDG_CONFIG_HOME", (dir.path() / "conf").string());
    auto items = XdgAutostartLoginItems::forCurrentUser("org.example.app", "/opt/app", "App");
    EXPECT_EQ(items->entryPath(), dir.path() / "conf" / "autostart" / "org.example.app.desktop");
}

}  // namespace
}  // namespace tavlin
