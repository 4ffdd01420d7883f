#include "camera-extension/host/v4l2/loopback_activator.h"

namespace tavlin::camhost {

// $1, when given, is a folder standing in for / (tests run the scripts in a temporary root).
const std::string LoopbackActivator::activationScript =
    "set -eu\n"
    "root=\"${1:-}\"\n"
    "mkdir -p \"$root/etc/modprobe.d\" \"$root/etc/modules-load.d\"\n"
    "printf '%s\\n' 'options v4l2loopback devices=1 exclusive_caps=1 card_label=\"Tavlin Camera\"' "
    "> \"$root/etc/modprobe.d/tavlin-camera.conf\"\n"
    "printf '%s\\n' 'v4l2loopback' > \"$root/etc/modules-load.d/tavlin-camera.conf\"\n"
    "if [ -e /dev/v4l2loopback ] && command -v v4l2loopback-ctl >/dev/null 2>&1; then\n"
    "  v4l2loopback-ctl add -n 'Tavlin Camera' -x 1\n"
    "else\n"
    "  modprobe v4l2loopback\n"
    "fi";

const std::string LoopbackActivator::deactivationScript =
    "set -eu\n"
    "root=\"${1:-}\"\n"
    "rm -f \"$root/etc/modprobe.d/tavlin-camera.conf\" \"$root/etc/modules-load.d/tavlin-camera.conf\"\n"
    "modprobe -r v4l2loopback";

LoopbackActivator::LoopbackActivator(platform::PrivilegedRunner& runner, std::function<bool()> deviceExists,
                                     std::function<void()> rescan)
    : runner_(runner), deviceExists_(std::move(deviceExists)), rescan_(std::move(rescan)) {}

platform::SystemExtensionResult LoopbackActivator::activate() {
    if (deviceExists_ && deviceExists_()) {
        if (rescan_) rescan_();
        return {true, {}, 0, {}};
    }
    return runScript(activationScript);
}

platform::SystemExtensionResult LoopbackActivator::deactivate() {
    return runScript(deactivationScript);
}

platform::SystemExtensionResult LoopbackActivator::runScript(const std::string& script) {
    const auto result = runner_.run(script, {});
    if (rescan_) rescan_();
    if (result.outcome == platform::PrivilegedOutcome::ok) return {true, {}, 0, {}};
    platform::SystemExtensionResult failure;
    failure.domain = domain;
    int64_t status = result.status;
    if (result.scriptStatus) {
        try {
            status = std::stoll(*result.scriptStatus);
        } catch (const std::exception&) {
        }
    }
    failure.code = status;
    failure.message = result.lastScriptLine();
    if (failure.message.empty()) failure.message = std::string(platform::privilegedWord(result.outcome));
    return failure;
}

}  // namespace tavlin::camhost
