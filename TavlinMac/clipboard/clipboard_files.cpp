#include "TavlinMac/clipboard/clipboard_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "kit/json_text.h"

namespace tavlin {

std::filesystem::path standardizedFilePath(const std::filesystem::path& path) {
    if (path.empty()) return {};
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error) absolute = path;
    auto normal = absolute.lexically_normal();
    // "/a/b/" names the same file as "/a/b".
    if (normal.has_parent_path() && !normal.has_filename()) normal = normal.parent_path();
    return normal;
}

std::string lowerCasedExtension(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty() && extension.front() == '.') extension.erase(0, 1);
    return asciiLowercased(extension);
}

std::optional<std::string> readFileUpTo(const std::filesystem::path& path, int64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const int64_t wanted = limit < 0 ? 1 : limit + 1;
    std::string out;
    char buffer[1 << 16];
    while (int64_t(out.size()) < wanted) {
        const size_t chunk = size_t(std::min<int64_t>(sizeof buffer, wanted - int64_t(out.size())));
        const ssize_t got = ::read(fd, buffer, chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            ::close(fd);
            return std::nullopt;
        }
        if (got == 0) break;
        out.append(buffer, size_t(got));
    }
    ::close(fd);
    return out;
}

}  // namespace tavlin
