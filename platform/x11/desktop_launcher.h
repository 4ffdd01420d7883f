#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace tavlin {

// Starts the application of a desktop file: its Exec line split into arguments (no shell, no field
// codes, no outside text), in its Path folder when it names one. None when it started, else the
// error text.
std::optional<std::string> launchDesktopFile(const std::filesystem::path& desktopFile);

}  // namespace tavlin
