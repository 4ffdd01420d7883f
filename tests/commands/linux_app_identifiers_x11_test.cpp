// Real Linux programs as the X11 workspace names them from their windows (class, GTK or KDE hint, the
// desktop files installed beside them), and what the tables that go by application identifiers make
// of those names: the behaviour profile, the presentation test, the cursor classifier's browsers, the
// media scene's players, and the system surfaces close-all and the window rail leave alone.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/keyboard_actions.h"
#include "TavlinMac/media_control/media_scene.h"
#include "TavlinMac/probes/cursor_surface_classifier.h"
#include "TavlinMac/windows/close_all_filter.h"
#include "TavlinMac/windows/rail_ranking.h"
#include "platform/x11/x11_workspace.h"
#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"
#include "tests/support/x11/x_display_test.h"
#include "tests/support/x11/x_event_client.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

// An installed desktop file: its id (the file name without ".desktop"), Name and StartupWMClass.
struct DesktopFile {
    std::string id, name, wmClass;
};

struct Program {
    const char* what;
    std::string instance, className;
    std::optional<std::string> gtkID, kdeDesktopFile;
    std::vector<DesktopFile> installed;
    std::string title;  // the window title the answers are asked with
    std::string identifier;
    std::string answers;
};

// The answers as words: the profile's family, its navigation, newline and flags, then the name of
// every other table that claims the application.
std::string answersFor(const RunningApplication& app, const std::string& title) {
    const AppBehaviorProfile p = AppCompatibilityEngine::profile(app.identifier, app.name, title, false);
    std::string out(rawValue(p.family));
    if (std::holds_alternative<HorizontalNavPolicy::presentationSlides>(p.horizontalNav.value))
        out += " slides";
    if (std::holds_alternative<HorizontalNavPolicy::arrowKeys>(p.horizontalNav.value)) out += " arrows";
    if (const auto* keys = std::get_if<HorizontalNavPolicy::menuDiscoveredOrShortcut>(&p.horizontalNav.value);
        keys && !keys->back.empty())
        out += " back=" + keys->back;
    if (p.newline == NewlineBehavior::shiftReturn) out += " shift-return";
    if (p.newline == NewlineBehavior::optionReturn) out += " option-return";
    if (p.isTerminalEmulator) out += " terminal";
    if (p.prefersRelativeMouseWhenLocked) out += " relative";
    if (p.isImageViewer) out += " images";
    if (KeyboardActions::isPresentationApp(app.identifier, app.name, title)) out += " presentation";
    if (cursor_surface::isBrowserBundleID(app.identifier)) out += " browser";
    if (isMediaPlayerApp(app.identifier, app.name)) out += " player";
    if (isIgnoredBundleID(app.identifier, "") || isIgnoredOwnerName(app.name)) out += " close-all-skips";
    if (systemWindowOwnerNames().contains(app.name)) out += " rail-skips";
    return out;
}

const std::string terminal = "terminal terminal";
const std::string browser = "browser back=cmd+[ shift-return browser";
const std::string player = "mediaPlayer arrows player";

// clang-format off
const Program programs[] = {
    // Terminals
    {"GNOME Terminal", "gnome-terminal-server", "Gnome-terminal", "org.gnome.Terminal", {},
     {{"org.gnome.Terminal", "Terminal", "Gnome-terminal"}}, "", "org.gnome.Terminal", terminal},
    {"GNOME Console", "kgx", "Kgx", "org.gnome.Console", {},
     {{"org.gnome.Console", "Console", ""}}, "", "org.gnome.Console", terminal},
    {"Konsole", "konsole", "konsole", {}, "org.kde.konsole",
     {{"org.kde.konsole", "Konsole", ""}}, "", "org.kde.konsole", terminal},
    {"Xfce Terminal", "xfce4-terminal", "Xfce4-terminal", {}, {},
     {{"xfce4-terminal", "Xfce Terminal", ""}}, "", "xfce4-terminal", terminal},
    {"foot", "foot", "foot", {}, {},
     {{"foot", "Foot", ""}, {"footclient", "Foot Client", ""}}, "", "foot", terminal},
    {"Tilix", "tilix", "Tilix", "com.gexperts.Tilix", {},
     {{"com.gexperts.Tilix", "Tilix", ""}}, "", "com.gexperts.Tilix", terminal},
    {"LXTerminal", "lxterminal", "Lxterminal", {}, {},
     {{"lxterminal", "LXTerminal", ""}}, "", "lxterminal", terminal},
    // Debian's desktop file claims no class: the class names the application.
    {"XTerm", "xterm", "XTerm", {}, {},
     {{"debian-xterm", "XTerm", ""}}, "", "XTerm", terminal},
    {"WezTerm", "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", {}, {},
     {{"org.wezfurlong.wezterm", "WezTerm", "org.wezfurlong.wezterm"}}, "", "org.wezfurlong.wezterm",
     terminal},
    // Browsers
    {"Firefox", "Navigator", "firefox", {}, {},
     {{"firefox", "Firefox", "firefox"}}, "", "firefox", browser},
    {"Firefox ESR", "Navigator", "firefox-esr", {}, {},
     {{"firefox-esr", "Firefox ESR", "Firefox-esr"}}, "", "firefox-esr", browser},
    {"Chromium", "chromium", "Chromium", {}, {},
     {{"chromium", "Chromium", "chromium"}}, "", "chromium", browser},
    {"Google Chrome", "google-chrome", "Google-chrome", {}, {},
     {{"google-chrome", "Google Chrome", ""}}, "", "google-chrome", browser},
    {"Microsoft Edge", "microsoft-edge", "Microsoft-edge", {}, {},
     {{"microsoft-edge", "Microsoft Edge", ""}}, "", "microsoft-edge", browser},
    {"Brave", "brave-browser", "Brave-browser", {}, {},
     {{"brave-browser", "Brave Web Browser", ""}}, "", "brave-browser", browser},
    {"Vivaldi", "vivaldi-stable", "Vivaldi-stable", {}, {},
     {{"vivaldi-stable", "Vivaldi", ""}}, "", "vivaldi-stable", browser},
    {"GNOME Web", "epiphany", "Epiphany", "org.gnome.Epiphany", {},
     {{"org.gnome.Epiphany", "Web", ""}}, "", "org.gnome.Epiphany", browser},
    // Video players
    {"VLC", "vlc", "vlc", {}, {},
     {{"vlc", "VLC media player", "vlc"}}, "", "vlc", player},
    {"mpv", "mpv", "mpv", {}, {},
     {{"mpv", "mpv Media Player", ""}}, "", "mpv", player},
    {"mpv from Flathub", "mpv", "mpv", {}, {},
     {{"io.mpv.Mpv", "mpv", "mpv"}}, "", "io.mpv.Mpv", player},
    {"GNOME Videos", "totem", "Totem", "org.gnome.Totem", {},
     {{"org.gnome.Totem", "Videos", ""}}, "", "org.gnome.Totem", player},
    {"Celluloid", "celluloid", "Celluloid", "io.github.celluloid_player.Celluloid", {},
     {{"io.github.celluloid_player.Celluloid", "Celluloid", ""}}, "", "io.github.celluloid_player.Celluloid",
     player},
    {"Haruna", "haruna", "haruna", {}, "org.kde.haruna",
     {{"org.kde.haruna", "Haruna", ""}}, "", "org.kde.haruna", player},
    {"SMPlayer", "smplayer", "smplayer", {}, {},
     {{"smplayer", "SMPlayer", ""}}, "", "smplayer", player},
    {"Kodi", "Kodi", "Kodi", {}, {},
     {{"kodi", "Kodi", ""}}, "", "kodi", player},
    // Office: one process with a class for each kind of document, or one window kind the title tells apart.
    {"LibreOffice Impress", "libreoffice", "libreoffice-impress", {}, {},
     {{"libreoffice-impress", "LibreOffice Impress", "libreoffice-impress"},
      {"libreoffice-writer", "LibreOffice Writer", "libreoffice-writer"}},
     "Untitled 1 - LibreOffice Impress", "libreoffice-impress", "appKit slides presentation"},
    {"LibreOffice Writer", "libreoffice", "libreoffice-writer", {}, {},
     {{"libreoffice-impress", "LibreOffice Impress", "libreoffice-impress"},
      {"libreoffice-writer", "LibreOffice Writer", "libreoffice-writer"}},
     "Untitled 1 - LibreOffice Writer", "libreoffice-writer", "appKit"},
    {"ONLYOFFICE with slides", "DesktopEditors", "DesktopEditors", {}, {},
     {{"onlyoffice-desktopeditors", "ONLYOFFICE", "DesktopEditors"}},
     "Deck.pptx - ONLYOFFICE", "onlyoffice-desktopeditors", "qt slides presentation"},
    {"ONLYOFFICE with a spreadsheet", "DesktopEditors", "DesktopEditors", {}, {},
     {{"onlyoffice-desktopeditors", "ONLYOFFICE", "DesktopEditors"}},
     "Budget.xlsx - ONLYOFFICE", "onlyoffice-desktopeditors", "qt option-return"},
    // Code editors: back is Control-Alt-minus there
    {"Visual Studio Code", "code", "Code", {}, {},
     {{"code", "Visual Studio Code", "Code"}}, "", "code", "electron back=ctrl+opt+-"},
    {"VSCodium", "vscodium", "VSCodium", {}, {},
     {{"codium", "VSCodium", "VSCodium"}}, "", "codium", "electron back=ctrl+opt+-"},
    // Remote desktops and virtual machines
    {"Remmina", "org.remmina.Remmina", "Org.remmina.Remmina", "org.remmina.Remmina", {},
     {{"org.remmina.Remmina", "Remmina", ""}}, "", "org.remmina.Remmina", "gameOrRemote relative"},
    {"Virtual Machine Manager", "virt-manager", "Virt-manager", {}, {},
     {{"virt-manager", "Virtual Machine Manager", ""}}, "", "virt-manager", "gameOrRemote relative"},
    // Desktop widgets shown as ordinary windows, without desktop files
    {"Conky", "conky", "Conky", {}, {}, {}, "", "Conky", "appKit close-all-skips rail-skips"},
    {"Xfdesktop", "xfdesktop", "Xfdesktop", {}, {}, {}, "", "Xfdesktop", "appKit close-all-skips rail-skips"},
    // And a program no table knows
    {"unknown", "thing", "Thing", {}, {}, {}, "", "Thing", "appKit"},
};
// clang-format on

class LinuxAppIdentifiersTest : public XDisplayTest {
  protected:
    // Each program's desktop files alone in a data folder of their own.
    void install(const std::vector<DesktopFile>& files) {
        const fs::path home = dir.path() / ("home" + std::to_string(++installs));
        fs::create_directories(home / "applications");
        for (const DesktopFile& file : files) {
            std::ofstream out(home / "applications" / (file.id + ".desktop"));
            out << "[Desktop Entry]\nType=Application\nName=" << file.name << "\nExec=" << file.id << "\n";
            if (!file.wmClass.empty()) out << "StartupWMClass=" << file.wmClass << "\n";
        }
        dataHome.reset();
        dataHome.emplace("XDG_DATA_HOME", home.string());
    }

    TempDir dir;
    int installs = 0;
    ScopedEnv dataDirs{"XDG_DATA_DIRS", (dir.path() / "none").string()};
    std::optional<ScopedEnv> dataHome;
};

TEST_F(LinuxAppIdentifiersTest, EachProgramIsNamedAsItsDesktopNamesItAndKnownToTheTables) {
    XEventClient window({0, 0, 50, 50});
    ASSERT_FALSE(window.error()) << *window.error();
    X11Workspace workspace;
    ASSERT_TRUE(workspace.available());
    x.setActiveWindow(window.window());

    for (const Program& program : programs) {
        SCOPED_TRACE(program.what);
        install(program.installed);
        window.setIdentity(::getpid(), program.instance, program.className, program.gtkID,
                           program.kdeDesktopFile);
        const std::optional<RunningApplication> front = workspace.frontmostApplication();
        ASSERT_TRUE(front.has_value());
        EXPECT_EQ(front->identifier, program.identifier);
        EXPECT_EQ(answersFor(*front, program.title), program.answers);
    }
}

}  // namespace
}  // namespace tavlin
