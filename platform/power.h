#pragma once

#include <string>

namespace tavlin {

// Power, battery and the computer's name. Only the name is served so far.
class Power {
  public:
    virtual ~Power() = default;

    // The name the user gave this computer (its pretty host name) when it has one, else its host name.
    virtual std::string computerName() = 0;
};

}  // namespace tavlin
