#pragma once

#include <string>
#include <vector>

namespace tavlin {

// The login-window agent: the program started with "--prelogin-agent". Never returns.
struct PreLoginRunner {
    [[noreturn]] static void run(const std::vector<std::string>& arguments);
};

}  // namespace tavlin
