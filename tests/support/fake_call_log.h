#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/guarded.h"

namespace tavlin {

// The calls a fake was given, one line each, in order; safe from any thread.
class FakeCallLog {
  public:
    void record(std::string line);
    std::vector<std::string> lines() const;
    // The lines starting with `prefix`, in order.
    std::vector<std::string> linesStartingWith(std::string_view prefix) const;
    bool contains(std::string_view line) const;
    size_t count(std::string_view line) const;
    void clear();

  private:
    Guarded<std::vector<std::string>> lines_;
};

}  // namespace tavlin
