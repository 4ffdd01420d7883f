#include "camera-extension/host/v4l2/loopback_activator.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/serial_queue.h"

namespace tavlin::camhost {

namespace {

// Shared by both scripts. $1, when given, is a folder standing in for / (tests run the scripts in a
// temporary root). A device is ours by its card label; a video device of another label without
// hardware behind it counts as another program's loopback device (counting one too many only keeps
// the module loaded).
const std::string scriptPrelude = R"sh(set -eu
root="${1:-}"
label='Tavlin Camera'
devices() {
  for d in "$root"/sys/class/video4linux/*; do
    [ -r "$d/name" ] || continue
    if [ "$(cat "$d/name")" = "$label" ]; then
      [ "$1" = ours ] && echo "${d##*/}"
    elif [ ! -e "$d/device" ]; then
      [ "$1" = others ] && echo "${d##*/}"
    fi
  done
  return 0
}
loaded() { [ -d "$root/sys/module/v4l2loopback" ]; }
controlled() { [ -e "$root/dev/v4l2loopback" ] && command -v v4l2loopback-ctl >/dev/null 2>&1; }
modconf="$root/etc/modprobe.d/tavlin-camera.conf"
loadconf="$root/etc/modules-load.d/tavlin-camera.conf"
rule="$root/etc/udev/rules.d/70-tavlin-camera.rules"
)sh";

}  // namespace

// Module options apply to every device of the module, so they are written to the boot configuration
// only where nothing else configures or uses it; with a control device, a udev rule adds our device
// whenever the module comes up, whatever options others gave it.
const std::string LoopbackActivator::activationScript = scriptPrelude + R"sh(configured() { grep -qs '^[[:space:]]*options[[:space:]][[:space:]]*v4l2loopback' "$root"/etc/modprobe.d/*.conf; }
rm -f "$modconf"
if [ -z "$(devices ours)" ]; then
  if ! loaded && ! configured && [ -z "$(devices others)" ]; then
    modprobe v4l2loopback devices=1 exclusive_caps=1 card_label="$label"
  else
    if ! loaded; then
      modprobe v4l2loopback
      if command -v udevadm >/dev/null 2>&1; then udevadm settle || true; fi
    fi
    if ! controlled; then
      echo "v4l2loopback has no control device to add Tavlin Camera beside the cameras of other programs" >&2
      exit 3
    fi
    if [ -z "$(devices ours)" ]; then v4l2loopback-ctl add -n "$label" -x 1 >/dev/null; fi
  fi
fi
if controlled; then
  mkdir -p "$root/etc/udev/rules.d" "$root/etc/modules-load.d"
  printf '%s\n' "ACTION==\"add\", SUBSYSTEM==\"misc\", KERNEL==\"v4l2loopback\", RUN+=\"$(command -v v4l2loopback-ctl) add -n '$label' -x 1\"" > "$rule"
  printf '%s\n' v4l2loopback > "$loadconf"
elif ! configured && [ -z "$(devices others)" ]; then
  mkdir -p "$root/etc/modprobe.d" "$root/etc/modules-load.d"
  printf '%s\n' "options v4l2loopback devices=1 exclusive_caps=1 card_label=\"$label\"" > "$modconf"
  printf '%s\n' v4l2loopback > "$loadconf"
fi)sh";

const std::string LoopbackActivator::deactivationScript = scriptPrelude + R"sh(rm -f "$modconf" "$loadconf" "$rule"
ours="$(devices ours)"
[ -n "$ours" ] || exit 0
if controlled; then
  for n in $ours; do v4l2loopback-ctl delete "$root/dev/$n"; done
  if [ -z "$(devices others)" ]; then modprobe -r v4l2loopback 2>/dev/null || true; fi
elif [ -z "$(devices others)" ]; then
  modprobe -r v4l2loopback
else
  echo "v4l2loopback has no control device to remove Tavlin Camera alone; it goes when the module is next loaded" >&2
  exit 3
fi)sh";

LoopbackActivator::LoopbackActivator(platform::PrivilegedRunner& runner, std::function<bool()> deviceExists,
                                     std::function<void()> rescan, LoopbackActivatorOptions options)
    : runner_(runner),
      deviceExists_(std::move(deviceExists)),
      rescan_(std::move(rescan)),
      options_(std::move(options)) {}

platform::SystemExtensionResult LoopbackActivator::activate() {
    return activate(nullptr);
}

platform::SystemExtensionResult LoopbackActivator::activate(const std::function<void()>& needsUserApproval) {
    if (deviceExists_ && deviceExists_()) {
        if (rescan_) rescan_();
        return {true, {}, 0, {}};
    }
    return runScript(activationScript, needsUserApproval);
}

platform::SystemExtensionResult LoopbackActivator::deactivate() {
    return runScript(deactivationScript, nullptr);
}

platform::SystemExtensionResult LoopbackActivator::runScript(const std::string& script,
                                                             const std::function<void()>& needsUserApproval) {
    if (options_.release) options_.release();
    const auto result = runTellingApproval(script, needsUserApproval);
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

platform::PrivilegedResult LoopbackActivator::runTellingApproval(const std::string& script,
                                                                 const std::function<void()>& needsUserApproval) {
    if (!needsUserApproval) return runner_.run(script, {});
    struct Wait {
        std::mutex mutex;
        std::condition_variable changed;
        bool graceOver = false;
        std::optional<platform::PrivilegedResult> result;
        SerialQueue::Cancellable grace;
    };
    auto wait = std::make_shared<Wait>();
    const auto grace = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(options_.approvalGraceSeconds));
    // Ends the grace, timed by the options' clock; it lives only as long as this activation.
    SerialQueue graceTimer("com.oxenfold.tavlin.mac.camera.activation-grace",
                           options_.clock ? options_.clock : Clock::system());
    // The runner blocks; it runs beside this thread, which tells of the prompt and then waits on.
    std::thread running([this, &script, &graceTimer, wait, grace] {
        auto result = runner_.runReportingStart(script, {}, [&graceTimer, wait, grace] {
            auto timer = graceTimer.asyncAfter(grace, [wait] {
                std::lock_guard lock(wait->mutex);
                wait->graceOver = true;
                wait->changed.notify_all();
            });
            std::lock_guard lock(wait->mutex);
            wait->grace = timer;
        });
        std::lock_guard lock(wait->mutex);
        wait->result = std::move(result);
        wait->changed.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    wait->changed.wait(lock, [&] { return wait->result || wait->graceOver; });
    if (!wait->result) {
        lock.unlock();
        needsUserApproval();
        lock.lock();
        wait->changed.wait(lock, [&] { return wait->result.has_value(); });
    }
    auto result = std::move(*wait->result);
    wait->grace.cancel();
    lock.unlock();
    running.join();
    return result;
}

}  // namespace tavlin::camhost
