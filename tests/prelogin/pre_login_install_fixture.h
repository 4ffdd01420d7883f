#pragma once

// A pre-login install laid out inside a temporary root, the way the install script leaves it.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "TavlinMac/prelogin/pre_login_install_texts.h"
#include "TavlinMac/services/coordinator_services.h"
#include "tests/support/child_process.h"
#include "tests/support/text_file.h"

namespace tavlin {

// A variable of the environment when it is set and not empty.
inline const char* environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

inline PreLoginInstallPaths pathsInRoot(const std::filesystem::path& root) {
    PreLoginInstallPaths paths;
    paths.unit = root / "etc/systemd/system/com.oxenfold.tavlin.mac.prelogin.service";
    paths.agentCopy = root / "usr/local/libexec/tavlin/TavlinMac";
    paths.hook = root / "usr/local/libexec/tavlin/greeter-hook";
    paths.dropIn = root / "etc/lightdm/lightdm.conf.d/50-tavlin-prelogin.conf";
    paths.usersRoot = root / "var/lib/CorvanePro/users";
    paths.environmentFile = root / "run/tavlin-prelogin/greeter.env";
    paths.trustRoot = root;
    paths.lightDMConfig = {root / "usr/share/lightdm/lightdm.conf.d", paths.dropIn.parent_path(),
                           root / "etc/lightdm/lightdm.conf"};
    paths.displayManagerAlias = root / "etc/systemd/system/display-manager.service";
    return paths;
}

// systemd's display-manager alias as `systemctl enable` leaves it: a link to the manager's unit.
inline void layDisplayManager(const PreLoginInstallPaths& paths,
                              const std::string& unit = "lightdm.service") {
    std::filesystem::create_directories(paths.displayManagerAlias.parent_path());
    std::filesystem::remove(paths.displayManagerAlias);
    std::filesystem::create_symlink("/lib/systemd/system/" + unit, paths.displayManagerAlias);
}

inline void writeWithMode(const std::filesystem::path& path, const std::string& text, mode_t mode) {
    writeTextFile(path, text);
    ::chmod(path.c_str(), mode);
}

// The four files as installed (the tests run as root, so root owns what they write).
inline void layInstalled(const PreLoginInstallPaths& paths) {
    ::umask(022);
    writeWithMode(paths.unit, preLoginUnitText(paths), 0644);
    writeWithMode(paths.agentCopy, "#!/bin/sh\nexit 0\n", 0755);
    writeWithMode(paths.hook, greeterHookText(paths), 0755);
    writeWithMode(paths.dropIn, greeterDropInText(paths), 0644);
}

inline mode_t modeOf(const std::filesystem::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

inline std::pair<uid_t, gid_t> ownerOf(const std::filesystem::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return {uid_t(-1), gid_t(-1)};
    return {info.st_uid, info.st_gid};
}

// Whether a process has ended (at most a zombie until it is reaped).
inline bool processEnded(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string number, name, state;
    return !(stat >> number >> name >> state) || state == "Z";
}

// The process id a test program wrote into `file`; 0 while there is none.
inline int pidIn(const std::filesystem::path& file) {
    int pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// An authorisation tool whose prompt never answers: it runs nothing, writes the id of a process it
// keeps beside it (in its group) into `keptPid`, and waits.
inline void writeSilentPrompt(const std::filesystem::path& tool, const std::filesystem::path& keptPid) {
    writeWithMode(tool, "#!/bin/sh\nsleep 3600 &\necho $! > " + shellWord(keptPid.string()) + "\nwait\n",
                  0755);
}

// Launch at login as a flag.
class FakeLoginItems final : public LoginItemService {
  public:
    int status() override { return enabled ? 1 : 0; }
    std::optional<ServiceActionResult> setEnabledReturningFailure(bool value) override {
        enabled = value;
        return std::nullopt;
    }
    std::atomic<bool> enabled = false;
};

// An authorisation tool that runs the wrapped script directly, with `bin` first on its PATH.
inline void writePassThroughTool(const std::filesystem::path& tool, const std::filesystem::path& bin) {
    writeWithMode(tool, "#!/bin/sh\nPATH=" + shellWord(bin.string()) + ":\"$PATH\"\nexport PATH\nexec \"$@\"\n",
                  0755);
}

// Runs the installed greeter hook as the display manager would, with `bin` first on its PATH; its exit
// status, none when it did not end within the bound.
inline std::optional<int> runGreeterHook(const PreLoginInstallPaths& paths, const std::filesystem::path& bin,
                                         const std::string& action, const std::string& display,
                                         const std::string& authority) {
    ChildProcess hook({paths.hook.string(), action}, {{"DISPLAY", display},
                                                      {"XAUTHORITY", authority},
                                                      {"PATH", bin.string() + ":" + std::getenv("PATH")}});
    return hook.waitForExit(60);
}

}  // namespace tavlin
