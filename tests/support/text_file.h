#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include "base/file_io.h"

namespace tavlin {

// The whole file as text; empty when it cannot be read (a test then fails on its content).
inline std::string readTextFile(const std::filesystem::path& path) {
    return readWholeFile(path, std::size_t(1) << 30).data;
}

// Replaces the file with the text, making its folder first.
inline void writeTextFile(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace tavlin
