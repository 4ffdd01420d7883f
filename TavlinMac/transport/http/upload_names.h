#pragma once

// The names uploads are stored under. Every stored name, a clash's numbered or random variant
// included, is its own sanitized form, so the name an upload's reply gives back finds exactly that
// file again through the paste route and the batch copy, which look names up sanitized.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

inline constexpr size_t kMaxFileNameCharacters = 120;
// What the file system takes for one name, in bytes.
inline constexpr size_t kMaxFileNameBytes = 255;
// Room kept below that limit: "-" and eight characters of a random id once fitted in full.
inline constexpr size_t kFileNameSuffixRoom = 9;
// The most bytes of a stored name, suffixed or not.
inline constexpr size_t kMaxStoredNameBytes = kMaxFileNameBytes - kFileNameSuffixRoom;
inline constexpr std::string_view kEmptyFileNameReplacement = "file";

// A client-given name made safe to create in the upload directory: the last path component, every
// control character and each of \ / : * ? " < > | as "_", spaces and dots trimmed at both ends,
// "file" when nothing is left, at most 120 user-perceived characters (trimmed again after the cut, so
// no dot or space is left at the end) and at most 246 bytes of UTF-8 (cut at a character boundary,
// the extension kept). Bytes that are not UTF-8 become "_". Sanitizing a sanitized name changes
// nothing.
std::string sanitizedFileName(std::string_view name);

// The stored upload a name from the phone stands for: the name made safe as uploads store it, in the
// upload folder; absent when no regular file is there. A link or a folder placed there is not an
// upload and is never followed.
std::optional<std::filesystem::path> uploadedFileURL(const std::filesystem::path& uploadDirectory,
                                                     std::string_view name);

// The part after the last dot, unless that dot begins or ends the name; empty when there is none.
std::string_view fileNameExtension(std::string_view name);

// A clash's variant of a sanitized name: base + "-" + suffix, then "." + the extension when there is
// one ("archive.tar.gz" with "1" gives "archive.tar-1.gz", "README" gives "README-1"). The base is cut
// as far as needed for the whole to stay within 120 characters and 246 bytes, so the variant is its own
// sanitized form too; an extension too long for that is cut with the rest ("-" and the suffix then
// end the name).
std::string fileNameWithSuffix(std::string_view name, std::string_view suffix);

}  // namespace tavlin
