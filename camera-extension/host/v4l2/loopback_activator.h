#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/privileged_runner.h"
#include "platform/system_extensions.h"

namespace tavlin::camhost {

// Brings the loopback camera device into being: nothing to do when it exists; else a constant script
// run as root configures the module for our one device, makes it load at boot and loads it now.
// Deactivation removes both files and unloads the module. Either way the host looks again.
class LoopbackActivator final : public platform::SystemExtensions {
  public:
    static const std::string activationScript;
    static const std::string deactivationScript;
    static constexpr const char* domain = "v4l2loopback";

    // `deviceExists` looks for the device; `rescan` makes the host look again.
    LoopbackActivator(platform::PrivilegedRunner& runner, std::function<bool()> deviceExists,
                      std::function<void()> rescan);

    using platform::SystemExtensions::activate;
    platform::SystemExtensionResult activate() override;
    platform::SystemExtensionResult deactivate() override;

  private:
    platform::SystemExtensionResult runScript(const std::string& script);

    platform::PrivilegedRunner& runner_;
    std::function<bool()> deviceExists_;
    std::function<void()> rescan_;
};

}  // namespace tavlin::camhost
