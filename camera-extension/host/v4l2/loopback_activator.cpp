#include "camera-extension/host/v4l2/loopback_activator.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "base/serial_queue.h"

namespace tavlin::camhost {

namespace {

// $1, when given, is a folder standing in for / (tests run the scripts in a temporary root).
const std::string scriptHeader = R"sh(set -eu
root="${1:-}"
label='Tavlin Camera'
)sh";

// Shared by both scripts and the helper they install for boot. A device is ours by its card label;
// a video device of another label without hardware behind it counts as another program's loopback
// device (counting one too many only keeps the module loaded). The module counts as configured by
// another program where modprobe would find options or an install command for it, or the kernel's
// command line carries its options.
const std::string sharedFunctions = R"sh(devices() {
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
configured() {
  for f in "$root"/etc/modprobe.d/*.conf "$root"/run/modprobe.d/*.conf "$root"/usr/local/lib/modprobe.d/*.conf \
      "$root"/usr/lib/modprobe.d/*.conf "$root"/lib/modprobe.d/*.conf; do
    if grep -qsE '^[[:space:]]*(options|install)[[:space:]]+v4l2loopback([[:space:]]|$)' "$f"; then return 0; fi
  done
  grep -qs 'v4l2loopback\.' "$root/proc/cmdline"
}
)sh";

// The helper our boot service and udev rule run; the activation writes it below a header naming the
// root, the label and the tools. Our options go on our own load's command line, only while nothing
// else configures the module, so a program that configures it later brings its own devices up at
// the next boot (options given twice would have the last one win). The add is idempotent: coldplug
// may deliver the control device's add event a second time.
// The tools may have moved since the setup (a reinstall, an upgrade): they are looked up again, and
// without the control tool nothing of ours can come up, so the boot is left as it is, with one line
// in the journal, rather than failing at every boot.
const std::string bootHelper =
    R"sh(PATH="${PATH:-/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin}"
[ -x "$modprobe" ] || modprobe="$(command -v modprobe 2>/dev/null || echo modprobe)"
if [ -n "$ctl" ] && [ ! -x "$ctl" ]; then
  ctl="$(command -v v4l2loopback-ctl 2>/dev/null || true)"
  if [ -z "$ctl" ]; then
    echo "Tavlin Camera: v4l2loopback-ctl is no longer installed; the video device is not set up at this boot" >&2
    exit 0
  fi
fi
case "${1:-}" in
load)
  loaded && exit 0
  if configured; then
    # Without a control device nothing of ours could be added beside the other program's devices.
    [ -n "$ctl" ] || exit 0
    "$modprobe" v4l2loopback
  elif [ -n "$ctl" ]; then
    "$modprobe" v4l2loopback devices=0
  else
    "$modprobe" v4l2loopback devices=1 exclusive_caps=1 card_label="$label"
  fi
  ;;
add)
  if [ -z "$ctl" ] || [ ! -e "$root/dev/v4l2loopback" ]; then exit 0; fi
  # The control device may be announced before the module has made the devices its options ask for.
  n=0
  while [ "$(cat "$root/sys/module/v4l2loopback/initstate" 2>/dev/null || echo live)" = coming ] && [ "$n" -lt 50 ]; do
    sleep 0.1
    n=$((n + 1))
  done
  if [ -z "$(devices ours)" ]; then "$ctl" add -n "$label" -x 1 >/dev/null; fi
  ;;
esac
)sh";

const std::string scriptPrelude =
    scriptHeader + sharedFunctions +
    R"sh(controlled() { [ -e "$root/dev/v4l2loopback" ] && command -v v4l2loopback-ctl >/dev/null 2>&1; }
rule="$root/etc/udev/rules.d/70-tavlin-camera.rules"
helper="$root/usr/local/libexec/tavlin/camera-loopback"
unit="$root/etc/systemd/system/com.oxenfold.tavlin.mac.camera.service"
wants="$root/etc/systemd/system/multi-user.target.wants/com.oxenfold.tavlin.mac.camera.service"
# Left by earlier versions: a global options line every later load would inherit, and a boot load
# that brought the module's default device.
modconf="$root/etc/modprobe.d/tavlin-camera.conf"
loadconf="$root/etc/modules-load.d/tavlin-camera.conf"
)sh";

}  // namespace

// The on-demand load gives our device as the module's only one where nothing else configures or
// uses it; otherwise the module keeps the options of others and our device is added through its
// control device. The boot setup is our own service and udev rule (see the helper), never options
// in the global configuration.
const std::string LoopbackActivator::activationScript = scriptPrelude + R"sh(rm -f "$modconf" "$loadconf"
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
ctl=
if controlled; then ctl="$(command -v v4l2loopback-ctl)"; fi
# Root runs what these folders hold at boot, so only root may change them, whatever an earlier run
# under a looser umask left: our folder is root's alone, the ones above it lose write for others.
folder="${helper%/*}"
[ ! -L "$folder" ] || rm -f "$folder"
mkdir -p "$folder" "${wants%/*}"
chown 0:0 "$folder"
chmod 0755 "$folder"
chmod go-w "${folder%/*}" "${unit%/*}" "${wants%/*}"
# Each file is written beside its place and renamed over it with its mode, so a file or a link that
# was in its place is replaced, never written through (nor into the folder a link names).
place() {
  mode="$1"
  shift
  chmod "$mode" "$1.new"
  mv -fT "$1.new" "$1"
}
rm -f "$helper.new" "$unit.new" "$rule.new"
{
  printf '#!/bin/sh\n# Tavlin Camera: set up with the camera, removed when it is turned off.\nset -eu\n'
  printf "root='%s'\nlabel='%s'\nmodprobe='%s'\nctl='%s'\n" "$root" "$label" "$(command -v modprobe || echo /sbin/modprobe)" "$ctl"
  cat <<'TAVLIN_CAMERA_HELPER'
)sh" + sharedFunctions + bootHelper + R"sh(TAVLIN_CAMERA_HELPER
} > "$helper.new"
place 0755 "$helper"
printf '%s\n' '[Unit]' 'Description=Tavlin Camera (v4l2loopback)' 'After=systemd-modules-load.service' '' \
  '[Service]' 'Type=oneshot' "ExecStart=$helper load" '' '[Install]' 'WantedBy=multi-user.target' > "$unit.new"
place 0644 "$unit"
ln -sfT "$unit" "$wants"
if [ -n "$ctl" ]; then
  mkdir -p "${rule%/*}"
  chmod go-w "${rule%/*}"
  printf '%s\n' "ACTION==\"add\", SUBSYSTEM==\"misc\", KERNEL==\"v4l2loopback\", RUN+=\"$helper add\"" > "$rule.new"
  place 0644 "$rule"
else
  rm -f "$rule"
fi)sh";

// Our device goes first; the boot setup goes only once it is gone, so a camera a video program holds
// open stays what it was, boot included, and the failure says why.
const std::string LoopbackActivator::deactivationScript = scriptPrelude + R"sh(remove_boot() {
  rm -f "$rule" "$wants" "$unit" "$helper" "$modconf" "$loadconf" "$rule.new" "$unit.new" "$helper.new"
  rmdir "${helper%/*}" 2>/dev/null || true
}
held() {
  echo "Tavlin Camera could not be removed while a video program has it open; close that program and turn the camera off again" >&2
  exit 16
}
ours="$(devices ours)"
if [ -n "$ours" ]; then
  if controlled; then
    for n in $ours; do
      if ! v4l2loopback-ctl delete "$root/dev/$n"; then [ ! -e "$root/sys/class/video4linux/$n" ] || held; fi
    done
    if [ -z "$(devices others)" ]; then modprobe -r v4l2loopback 2>/dev/null || true; fi
  elif [ -z "$(devices others)" ]; then
    if ! modprobe -r v4l2loopback; then [ -z "$(devices ours)" ] || held; fi
  else
    remove_boot
    echo "v4l2loopback has no control device to remove Tavlin Camera alone; it goes when the module is next loaded" >&2
    exit 3
  fi
fi
remove_boot)sh";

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
    failure.reason = std::string(platform::privilegedWord(result.outcome));
    // Only the script's own marker tells its statuses apart from those of the administrator tool.
    if (result.outcome == platform::PrivilegedOutcome::scriptFailed && result.scriptStatus) {
        if (status == heldStatus) failure.reason = heldWord;
        if (status == noControlDeviceStatus) failure.reason = noControlDeviceWord;
    }
    return failure;
}

platform::PrivilegedResult LoopbackActivator::runTellingApproval(
    const std::string& script, const std::function<void()>& needsUserApproval) {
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
