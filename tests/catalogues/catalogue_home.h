#pragma once

// A temporary home with the four user folders, the XDG variables and the temporary folder pointed
// into it, and small helpers to lay out fixture trees.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/scoped_env.h"
#include "tests/support/temp_dir.h"

namespace tavlin {

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

// Sets the modification time (and, with it, the change time to now) of a file or, with
// noFollow, of a link itself.
inline void setModified(const std::filesystem::path& path, double seconds, bool noFollow = false) {
    const auto whole = static_cast<time_t>(seconds);
    const timespec times[2] = {{whole, 0},
                               {whole, static_cast<long>((seconds - static_cast<double>(whole)) * 1e9)}};
    ::utimensat(AT_FDCWD, path.c_str(), times, noFollow ? AT_SYMLINK_NOFOLLOW : 0);
}

// A time well after every change time a test makes, so that dates set with setModified decide.
inline double futureSeconds(double offset = 0) {
    return static_cast<double>(::time(nullptr)) + 100'000 + offset;
}

struct CatalogueHome {
    TempDir dir{"tavlin-catalogue"};
    std::filesystem::path home = dir.path() / "home";
    ScopedEnv homeEnv{"HOME", home.string()};
    ScopedEnv configEnv{"XDG_CONFIG_HOME", (home / ".config").string()};
    ScopedEnv cacheEnv{"XDG_CACHE_HOME", (home / ".cache").string()};
    ScopedEnv tmpEnv{"TMPDIR", (dir.path() / "tmp").string()};
    std::filesystem::path desktop = home / "Desktop";
    std::filesystem::path downloads = home / "Downloads";
    std::filesystem::path documents = home / "Documents";
    std::filesystem::path pictures = home / "Pictures";
    std::filesystem::path outside = dir.path() / "outside";
    std::filesystem::path staging = dir.path() / "tmp" / "staging";

    CatalogueHome() {
        for (const auto& folder : {desktop, downloads, documents, pictures, outside, dir.path() / "tmp"}) {
            std::filesystem::create_directories(folder);
        }
        // Reachable by the unprivileged user the denial cases switch to.
        std::filesystem::permissions(dir.path(), std::filesystem::perms(0755));
    }
};

}  // namespace tavlin
