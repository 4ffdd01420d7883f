#include "TavlinMac/catalogues/catalogue_paths.h"

#include <span>

#include "kit/crypto.h"

namespace tavlin {

std::string canonicalCataloguePath(const std::filesystem::path& path) {
    if (path.empty()) return {};
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (ec) return {};
    // A path that does not exist yet still has a canonical form: its existing part resolved.
    std::string resolved = std::filesystem::weakly_canonical(absolute, ec).string();
    if (ec) return {};
    while (resolved.size() > 1 && resolved.back() == '/') resolved.pop_back();
    return resolved;
}

std::string catalogueIdentifier(std::string_view canonicalPath) {
    const auto bytes =
        std::span(reinterpret_cast<const uint8_t*>(canonicalPath.data()), canonicalPath.size());
    return CVCrypto::sha256Hex(bytes).substr(0, 16);
}

std::string lastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

double statxSeconds(const struct statx_timestamp& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) / 1e9;
}

namespace {
double birthOrDistantPast(const struct statx& info) {
    return (info.stx_mask & STATX_BTIME) ? statxSeconds(info.stx_btime) : kDistantPastSeconds;
}
}  // namespace

double effectiveDocumentDate(const struct statx& info) {
    const bool changed = info.stx_mask & STATX_CTIME;
    const bool modified = info.stx_mask & STATX_MTIME;
    if (changed && modified) return std::max(statxSeconds(info.stx_ctime), statxSeconds(info.stx_mtime));
    if (changed) return statxSeconds(info.stx_ctime);
    if (modified) return statxSeconds(info.stx_mtime);
    return birthOrDistantPast(info);
}

double imageDate(const struct statx& info) {
    if (info.stx_mask & STATX_MTIME) return statxSeconds(info.stx_mtime);
    return birthOrDistantPast(info);
}

}  // namespace tavlin
