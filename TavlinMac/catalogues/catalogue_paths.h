#pragma once

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The path with "." and ".." taken out and symbolic links resolved, without trailing "/" (a lone
// "/" stays); the empty string when it cannot be resolved. Everything the catalogues compare,
// store or hash is such a path.
std::string canonicalCataloguePath(const std::filesystem::path& path);

// A catalogue entry's identifier: the first 16 lower-case hexadecimal digits of the SHA-256 digest
// of its canonical path, the same in every catalogue.
std::string catalogueIdentifier(std::string_view canonicalPath);

// The last component of a path.
std::string lastComponent(std::string_view path);

// Seconds since 1970 of a statx time.
double statxSeconds(const struct statx_timestamp& time);
// The date the phone is given for a file with no date at all (the start of year 1).
inline constexpr double kDistantPastSeconds = -62'135'769'600.0;

// A document's effective date: the later of its change time (which moving or downloading it into
// a folder sets) and its modification time, else its birth time, else the distant past.
double effectiveDocumentDate(const struct statx& info);
// An image's date: its modification time, else its birth time, else the distant past.
double imageDate(const struct statx& info);

// The device a statx result names.
inline dev_t statxDevice(const struct statx& info) {
    return makedev(info.stx_dev_major, info.stx_dev_minor);
}

// Whether the name is "." or "..", which no listing counts as an entry.
inline bool isDotOrDotDot(std::string_view name) {
    return name == "." || name == "..";
}

}  // namespace tavlin
