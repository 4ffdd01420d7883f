#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/clock.h"
#include "platform/privileged_runner.h"
#include "platform/system_extensions.h"

namespace tavlin::camhost {

struct LoopbackActivatorOptions {
    // Lets go of our device node before any script runs: the module cannot remove a device that is
    // held open, and neither the module nor our device may be changed under our writer.
    std::function<void()> release;
    // Times the grace below.
    std::shared_ptr<Clock> clock = Clock::system();
    // How long the administrator tool may run without a result before the user counts as being
    // asked (a cached authorisation answers well within it).
    double approvalGraceSeconds = 0.3;
};

// Brings our loopback camera device into being and removes it, touching no loopback device of
// another program: where the module has a control device our device is added and deleted on its
// own; else the module is loaded with our device only when nothing else uses or configures it, and
// unloaded only when it holds nothing but ours. At boot a service and a udev rule of our own load
// the module (with our options only while no other program configures it) and add our device unless
// one is there; turning the camera off removes them only once our device is gone. Both scripts are
// constants run as root; the host lets go of its node before either runs and looks again after it.
// The boot files are root's alone (unit and rule 0644, helper 0755 in a folder of ours 0755), set so
// on every activation, whatever an earlier one left.
class LoopbackActivator final : public platform::SystemExtensions {
  public:
    static const std::string activationScript;
    static const std::string deactivationScript;
    static constexpr const char* domain = "v4l2loopback";
    // The scripts' own exit statuses for what the user can act on, and the words a failure then has.
    static constexpr int64_t heldStatus = 16;
    static constexpr int64_t noControlDeviceStatus = 3;
    static constexpr const char* heldWord = "held";
    static constexpr const char* noControlDeviceWord = "no_control_device";

    // `deviceExists` looks for the device; `rescan` makes the host look again.
    LoopbackActivator(platform::PrivilegedRunner& runner, std::function<bool()> deviceExists,
                      std::function<void()> rescan, LoopbackActivatorOptions options = {});

    platform::SystemExtensionResult activate() override;
    // Tells `needsUserApproval` (on the calling thread) once the administrator tool has run for the
    // grace without a result; the result comes when the script has ended.
    platform::SystemExtensionResult activate(const std::function<void()>& needsUserApproval) override;
    platform::SystemExtensionResult deactivate() override;

  private:
    platform::SystemExtensionResult runScript(const std::string& script,
                                              const std::function<void()>& needsUserApproval);
    platform::PrivilegedResult runTellingApproval(const std::string& script,
                                                  const std::function<void()>& needsUserApproval);

    platform::PrivilegedRunner& runner_;
    std::function<bool()> deviceExists_;
    std::function<void()> rescan_;
    LoopbackActivatorOptions options_;
};

}  // namespace tavlin::camhost
