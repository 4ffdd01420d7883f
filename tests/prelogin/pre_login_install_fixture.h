#pragma once

// A pre-login install laid out inside a temporary root, the way the install script leaves it.

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "TavlinMac/prelogin/pre_login_install_texts.h"
#include "tests/support/text_file.h"

namespace tavlin {

inline PreLoginInstallPaths pathsInRoot(const std::filesystem::path& root) {
    PreLoginInstallPaths paths;
    paths.unit = root / "etc/systemd/system/com.oxenfold.tavlin.mac.prelogin.service";
    paths.agentCopy = root / "usr/local/libexec/tavlin/TavlinMac";
    paths.hook = root / "usr/local/libexec/tavlin/greeter-hook";
    paths.dropIn = root / "etc/lightdm/lightdm.conf.d/50-tavlin-prelogin.conf";
    paths.usersRoot = root / "var/lib/CorvanePro/users";
    paths.environmentFile = root / "run/tavlin-prelogin/greeter.env";
    paths.trustRoot = root;
    return paths;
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

}  // namespace tavlin
