#include "platform/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace tavlin::platform {

namespace {
const char* nonEmptyEnv(const char* name) {
    const char* v = std::getenv(name);
    return (v != nullptr && *v != '\0') ? v : nullptr;
}
}  // namespace

std::filesystem::path homeDirectory() {
    if (const char* home = nonEmptyEnv("HOME")) return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr) return pw->pw_dir;
    return "/";
}

std::filesystem::path applicationSupportDirectory() {
    if (const char* data = nonEmptyEnv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') return data;
    return homeDirectory() / ".local" / "share";
}

std::filesystem::path sharedApplicationSupportDirectory() {
    return "/var/lib";
}

std::filesystem::path temporaryDirectory() {
    if (const char* tmp = nonEmptyEnv("TMPDIR")) return tmp;
    return "/tmp";
}

}  // namespace tavlin::platform
