#include "TavlinMac/prelogin/pre_login_runner.h"

#include <unistd.h>

#include <cstdlib>
#include <string_view>

namespace tavlin {

void PreLoginRunner::run(const std::vector<std::string>&) {
    // The agent is not part of this build: say so and fail, so whoever started it does not wait on it.
    constexpr std::string_view line = "Tavlin: the login-window agent is not available in this build\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, line.data(), line.size());
    std::exit(1);
}

}  // namespace tavlin
