#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tavlin {

enum class ArchiveOutcome { ok, tooLarge, failed };

// Writes a zip archive of a document package (an open directory) to sink, its entries named
// "<packageName>/<path inside>". Links are left out and never followed, nothing on another device
// than `device` goes in, and the writing stops as soon as the archive would exceed limit bytes.
// sink returns false to fail the archive.
ArchiveOutcome zipPackage(int packageDirectory, std::string_view packageName, dev_t device, int64_t limit,
                          const std::function<bool(const char*, size_t)>& sink);

}  // namespace tavlin
