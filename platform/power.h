#pragma once

#include <optional>
#include <string>

namespace tavlin {

// What became of a lock or sleep request.
struct PowerActionResult {
    bool ok = false;                   // the request was done (see each call)
    std::optional<std::string> error;  // why not, when not

    bool operator==(const PowerActionResult&) const = default;
};

// Power and the computer's name.
class Power {
  public:
    virtual ~Power() = default;

    // The name the user gave this computer (its pretty host name) when it has one, else its host name.
    virtual std::string computerName() = 0;
    // Locks this session's screen. Ok only once the session reports its screen locked: a system that
    // takes the request but has nothing to lock with is not ok.
    virtual PowerActionResult lockScreen() = 0;
    // Puts the computer to sleep. Ok only once the system took the request.
    virtual PowerActionResult sleep() = 0;
};

}  // namespace tavlin
