#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "base/guarded.h"

namespace tavlin {

// The identifiers of a catalogue's latest listings and the canonical paths behind them, at most
// `capacity`; listing an identifier again makes it the newest, the oldest go first. Thread-safe;
// the lock is held for the map work only.
class IdentifierIndex {
  public:
    explicit IdentifierIndex(size_t capacity) : capacity_(capacity) {}

    void registerIDs(const std::vector<std::pair<std::string, std::string>>& pairs);
    std::optional<std::string> lookup(const std::string& id) const;
    void forget(const std::string& id);
    size_t size() const;

  private:
    struct State {
        std::unordered_map<std::string, std::string> pathByID;
        std::deque<std::string> insertionOrder;  // oldest first, each id once
    };
    size_t capacity_;
    Guarded<State> state_;
};

}  // namespace tavlin
