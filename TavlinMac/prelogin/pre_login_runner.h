#pragma once

#include <string>
#include <vector>

namespace tavlin {

// The login-window agent: the program started with "--prelogin-agent". It reads its options, builds
// the read-only device store, the input engine in pre-login mode on the X11 backends of $DISPLAY (with
// $XAUTHORITY) and its server, starts the server on a thread of its own and parks the main thread in
// its loop. SIGTERM or SIGINT, or the display going away, stop it in order with status 0; a start
// that fails ends it with status 1. The process ends exactly once. The termination signals must be
// blocked before any thread starts. Never returns.
struct PreLoginRunner {
    [[noreturn]] static void run(const std::vector<std::string>& arguments);
};

}  // namespace tavlin
