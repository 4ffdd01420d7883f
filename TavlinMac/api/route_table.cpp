#include "TavlinMac/api/route_table.h"

namespace tavlin {

namespace {

// The path itself or anything below it; "/api/v2/shots" is not below "/api/v2/shot".
bool isAtOrBelow(std::string_view path, std::string_view root) {
    if (!path.starts_with(root)) return false;
    return path.size() == root.size() || path[root.size()] == '/';
}

}  // namespace

bool isScreenshotPath(std::string_view path) {
    return isAtOrBelow(path, CVConstants::Route::shot);
}

bool isFileBrowsingPath(std::string_view path) {
    return isAtOrBelow(path, "/api/v2/macfiles") || isAtOrBelow(path, "/api/v2/files") ||
           isAtOrBelow(path, "/api/v2/macmedia");
}

}  // namespace tavlin
