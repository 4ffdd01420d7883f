#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/power.h"

namespace tavlin {

// The computer's name from the machine-info file that hostnamectl writes (PRETTY_HOSTNAME), else
// gethostname(2). Both are read afresh on every call, so a rename shows at once. Locking and sleeping
// need a login manager, which this backend does not reach: both answer not ok.
class PosixPower final : public Power {
  public:
    struct Options {
        std::filesystem::path machineInfoFile = "/etc/machine-info";
        // gethostname(2) when empty.
        std::function<std::string()> hostName;
    };

    PosixPower();
    explicit PosixPower(Options options);

    std::string computerName() override;
    PowerActionResult lockScreen() override;
    PowerActionResult sleep() override;

    // The PRETTY_HOSTNAME of a machine-info text (shell-style KEY=VALUE lines, single or double
    // quotes, backslash escapes, comments); none when it is missing or blank.
    static std::optional<std::string> prettyHostName(std::string_view machineInfo);
    // The error of a lock or sleep that found no login manager to ask.
    static const char* const noLoginManagerError;

    // gethostname(2); empty when it fails.
    static std::string systemHostName();

  private:
    Options options_;
};

}  // namespace tavlin
