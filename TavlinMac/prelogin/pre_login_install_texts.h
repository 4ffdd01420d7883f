#pragma once

// What the pre-login unlock installs as root, as texts: the systemd unit that runs root's copy of the
// program as the login-window agent, the hook LightDM runs around its greeter, LightDM's drop-in that
// names the hook, and the scripts that install and remove all of it.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// Where the pre-login unlock's files live. Every one is a value, so tests install into a root of
// their own.
struct PreLoginInstallPaths {
    using Path = std::filesystem::path;

    Path unit;             // the systemd unit; its file name is the unit's name
    Path agentCopy;        // root's copy of the program, the only file the unit runs
    Path hook;             // the greeter hook
    Path dropIn;           // LightDM's configuration drop-in
    Path usersRoot;        // one folder per user with that user's device mirror
    Path environmentFile;  // the greeter's display and cookie, written by the hook, read by the unit
    // Folders above the files are checked up to this one (it included).
    Path trustRoot = "/";
    // LightDM's configuration, in the order LightDM reads it: drop-in folders (their "*.conf" files)
    // and files. A setup script set there is the site's own; enabling refuses to replace it.
    std::vector<Path> lightDMConfig;
    // systemd's alias of the running display manager: a link to its unit. Only LightDM's greeter runs
    // our hook, so the agent is offered only where it names LightDM's unit.
    Path displayManagerAlias;

    // The folder that holds the users folder and the agent's sequence floors.
    Path sharedRoot() const { return usersRoot.parent_path(); }
    std::string unitName() const { return unit.filename().string(); }

    // The machine's own places.
    static PreLoginInstallPaths system();
};

inline constexpr std::string_view preLoginAgentLabel = "com.oxenfold.tavlin.mac.prelogin";
inline constexpr std::string_view preLoginAgentFlag = "--prelogin-agent";
inline constexpr std::string_view lightDMUnit = "lightdm.service";

// The unit systemd's display-manager alias names (its link's file name, or the alias's own name when it
// is a file rather than a link); none when there is no alias, so no display manager is set up.
std::optional<std::string> displayManagerUnit(const std::filesystem::path& alias);

// The unit: runs the copy with the agent flag and the greeter's environment, restarted 3 s after a
// failure; started and stopped only by the hook, so it has no [Install] section. Sandboxed to what the
// agent needs: reading the users' private mirrors (no other capability), writing its state folder, its
// sockets, and the X socket under /tmp (so no private /tmp).
std::string preLoginUnitText(const PreLoginInstallPaths& paths);
// The greeter hook: "start" writes the environment file (0600) from the display manager's DISPLAY and
// XAUTHORITY and restarts the unit, "stop" stops it. It always exits 0.
std::string greeterHookText(const PreLoginInstallPaths& paths);
// LightDM's drop-in: the hook's "start" before every greeter, its "stop" when a user's session begins.
std::string greeterDropInText(const PreLoginInstallPaths& paths);

// The install script with the three texts inside it; arguments: shared root, users folder, user id,
// unit, source program, its SHA-256 (lower-case hex), copy, hook, drop-in, then LightDM's configuration
// places. None when a text could end its here-document early. It installs nothing and ends with
// `siteSetupScriptStatus` when LightDM's configuration already names a greeter or session setup script
// of its own: our drop-in would replace it, or be replaced by it.
inline constexpr int siteSetupScriptStatus = 4;
// The line the install script prints before it ends so; the file that names the script follows it.
inline constexpr std::string_view siteSetupScriptNotice = "LightDM already runs a setup script set in ";
std::optional<std::string> preLoginInstallScript(const PreLoginInstallPaths& paths);
std::vector<std::string> preLoginInstallArguments(const PreLoginInstallPaths& paths, uint32_t uid,
                                                  const std::filesystem::path& source,
                                                  const std::string& sha256Hex);
// The remove script; arguments: unit, users folder, user id, shared root, copy, hook, drop-in,
// environment file. It removes the user's folder, and everything else once no other user's folder
// holds a mirror the agent reads (`DeviceStore::sharedMirrorOwner`'s rule).
std::string preLoginRemoveScript();
std::vector<std::string> preLoginRemoveArguments(const PreLoginInstallPaths& paths, uint32_t uid);

// The value of `key` in `section` of a systemd-style text, when it is there exactly once. A text with
// a continued line reads as none.
std::optional<std::string> unitSetting(std::string_view text, std::string_view section, std::string_view key);
// The words of an ExecStart value as systemd would pass them; none for anything systemd would expand
// or that is not plainly quoted.
std::optional<std::vector<std::string>> execStartWords(std::string_view value);

// A word quoted for a POSIX shell (and for LightDM's command lines), as it stands when it needs none.
std::string shellWord(std::string_view word);

}  // namespace tavlin
