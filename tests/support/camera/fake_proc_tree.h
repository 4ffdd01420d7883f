#pragma once

#include <cstdint>
#include <string>

#include "tests/support/temp_dir.h"

namespace tavlin {

// A /proc tree of made-up processes: each has stat, status (its uid) and exe (a link to its program).
class FakeProcTree {
  public:
    FakeProcTree() : dir_("tavlin-proc") {}
    std::string root() const { return dir_.path().string(); }
    void addProcess(int32_t pid, uint32_t uid, const std::string& executable);
    // Makes descriptor `fd` of the process point at `target`.
    void addDescriptor(int32_t pid, int fd, const std::string& target);
    void removeProcess(int32_t pid);

  private:
    TempDir dir_;
};

}  // namespace tavlin
