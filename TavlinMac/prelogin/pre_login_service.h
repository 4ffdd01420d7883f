#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/privileged_runner.h"

namespace tavlin {

// The pre-login unlock's work with administrator rights.
class PreLoginService {
  public:
    struct ActionResult {
        bool ok = false;
        // A machine word: "ok" or a failure word.
        std::string message;
        // A text for the user; none on success and after a cancellation.
        std::optional<std::string> error;

        bool operator==(const ActionResult&) const = default;
    };

    // Runs a constant script as root; `arguments` become its $1, $2 and onwards. Blocks the calling
    // thread (never the main thread) through the authorisation dialog and the script.
    static ActionResult runPrivileged(platform::PrivilegedRunner& runner, const std::string& script,
                                      const std::vector<std::string>& arguments);
};

}  // namespace tavlin
