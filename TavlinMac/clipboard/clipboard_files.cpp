#include "TavlinMac/clipboard/clipboard_files.h"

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

}  // namespace tavlin
