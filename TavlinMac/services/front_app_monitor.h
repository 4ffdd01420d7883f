#pragma once

#include <cstdint>
#include <string>

namespace tavlin {

// The frontmost application as last seen.
struct FrontAppSnapshot {
    std::string bundleID;
    std::string name;
    int32_t pid = 0;
    std::string windowTitle;

    bool operator==(const FrontAppSnapshot&) const = default;
};

class FrontAppMonitor {
  public:
    virtual ~FrontAppMonitor() = default;

    // The stored snapshot, without asking the system.
    virtual FrontAppSnapshot currentSnapshot() = 0;
    // The stored snapshot; when its window title is 700 ms old or more and another process is in
    // front, a refresh of the title is scheduled (the returned snapshot keeps the old title).
    virtual FrontAppSnapshot snapshotRefreshingTitle() = 0;
};

}  // namespace tavlin
