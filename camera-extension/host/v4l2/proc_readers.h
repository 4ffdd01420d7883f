#pragma once

#include <cstdint>
#include <set>
#include <string>

namespace tavlin::camhost {

// The processes, other than `except`, that hold the file at `path` open, found through the
// descriptor links of the /proc tree at `procRoot`. Processes we may not look into are not counted.
std::set<int32_t> processesHolding(const std::string& path, const std::string& procRoot, int32_t except);

}  // namespace tavlin::camhost
