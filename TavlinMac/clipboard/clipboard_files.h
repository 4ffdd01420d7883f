#pragma once

#include <filesystem>

namespace tavlin {

// The path made absolute and free of "." and ".." components, as a file URL names it.
std::filesystem::path standardizedFilePath(const std::filesystem::path& path);

}  // namespace tavlin
