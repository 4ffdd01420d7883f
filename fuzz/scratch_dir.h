#pragma once

// One scratch folder per fuzzing process, on tmpfs when there is one (the store syncs what it
// writes), removed when the process ends normally.

#include <filesystem>
#include <string_view>

namespace tavlin::fuzz {

const std::filesystem::path& scratchDir();
// Replaces the file's contents (parents created as needed).
void writeScratchFile(const std::filesystem::path& file, std::string_view contents);

}  // namespace tavlin::fuzz
