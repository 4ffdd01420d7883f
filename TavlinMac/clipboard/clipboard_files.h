#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

// The path made absolute and free of "." and ".." components, as a file URL names it.
std::filesystem::path standardizedFilePath(const std::filesystem::path& path);

// The lower-cased extension without its dot.
std::string lowerCasedExtension(const std::filesystem::path& path);

// The file's contents, at most limit + 1 bytes of them, so a caller can tell that it is larger
// than the limit without reading it all; absent when it cannot be opened or read.
std::optional<std::string> readFileUpTo(const std::filesystem::path& path, int64_t limit);

}  // namespace tavlin
