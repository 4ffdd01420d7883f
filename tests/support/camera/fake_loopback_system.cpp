#include "tests/support/camera/fake_loopback_system.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "camera-extension/host/host_camera_devices.h"
#include "platform/ffmpeg/sws_pixel_transfer.h"

namespace tavlin {

namespace {

// What both fake tools share: who holds a node open, a new device, loading the module.
const char* toolLibrary = R"sh(
busy() {
  find /proc/[0-9]*/fd -maxdepth 1 -lname "$1" -print 2>/dev/null | grep -q .
}
make_device() {
  n=0
  while [ -e "$ROOT/sys/class/video4linux/video$n" ]; do n=$((n+1)); done
  mkdir -p "$ROOT/sys/class/video4linux/video$n" "$ROOT/dev"
  printf '%s\n' "$1" > "$ROOT/sys/class/video4linux/video$n/name"
  : > "$ROOT/dev/video$n"
  echo "/dev/video$n"
}
load() {
  mkdir -p "$ROOT/sys/module/v4l2loopback" "$ROOT/dev"
  echo live > "$ROOT/sys/module/v4l2loopback/initstate"
  if [ -e "$ROOT/.control" ]; then : > "$ROOT/dev/v4l2loopback"; fi
}
)sh";

// Like the real tool: a module already loaded stays as it is, whatever the options; otherwise the
// options of the boot configuration come first and the command line's after them, the last of a
// parameter given twice winning. Without `devices` the module makes one device; a device without a
// label of its own is a "Dummy video device".
const char* modprobeBody = R"sh(echo "modprobe $*" >> "$ROOT/calls"
if [ "$1" = -r ]; then
  for d in "$ROOT"/sys/class/video4linux/*; do
    [ -d "$d" ] || continue
    if busy "$ROOT/dev/${d##*/}"; then echo "modprobe: FATAL: Module v4l2loopback is in use." >&2; exit 1; fi
  done
  for d in "$ROOT"/sys/class/video4linux/*; do
    [ -d "$d" ] && rm -rf "$d" "$ROOT/dev/${d##*/}"
  done
  rm -rf "$ROOT/sys/module/v4l2loopback" "$ROOT/dev/v4l2loopback"
  exit 0
fi
[ -d "$ROOT/sys/module/v4l2loopback" ] && exit 0
shift
devices=1
labels=
take() {
  for a in "$@"; do
    case "$a" in devices=*) devices="${a#devices=}" ;; card_label=*) labels="${a#card_label=}" ;; esac
  done
}
configured() {
  for f in "$ROOT"/etc/modprobe.d/*.conf; do
    [ -e "$f" ] || continue
    while IFS= read -r line; do
      case "$line" in "options v4l2loopback "*) eval "set -- $line"; shift 2; take "$@" ;; esac
    done < "$f"
  done
}
configured
take "$@"
load
i=0
while [ "$i" -lt "$devices" ]; do
  label="${labels%%,*}"
  case "$labels" in *,*) labels="${labels#*,}" ;; *) labels= ;; esac
  [ -n "$label" ] || label="$(printf 'Dummy video device (0x%04X)' "$i")"
  make_device "$label" >/dev/null
  i=$((i + 1))
done
)sh";

const char* controlBody = R"sh(echo "v4l2loopback-ctl $*" >> "$ROOT/calls"
[ -e "$ROOT/dev/v4l2loopback" ] || { echo "v4l2loopback-ctl: no control device" >&2; exit 1; }
case "$1" in
add)
  shift
  label=
  while [ $# -gt 0 ]; do
    case "$1" in -n) label="$2"; shift 2 ;; -x) shift 2 ;; *) shift ;; esac
  done
  if [ -e "$ROOT/.lose-next-add" ]; then rm -f "$ROOT/.lose-next-add"; exit 0; fi
  make_device "$label"
  ;;
delete)
  if busy "$2"; then echo "v4l2loopback-ctl: Device or resource busy" >&2; exit 1; fi
  rm -rf "$ROOT/sys/class/video4linux/${2##*/}" "$2"
  ;;
esac
)sh";

// A restart as the module meets it: the kernel's state goes; systemd-modules-load loads what
// modules-load.d lists (the boot configuration's options apply); the services enabled for the boot
// run; udev delivers the control device's add event to the rules, and coldplug delivers it again.
// A step that fails is written to "boot-failures" and the boot goes on, as a real one does; what the
// steps say on their error output goes to "boot-log", as to the journal. Tools may also be in sbin.
const char* bootBody = R"sh(PATH="$ROOT/bin:$ROOT/sbin:/usr/bin:/bin"
export PATH
failed() { echo "$1" >> "$ROOT/boot-failures"; }
rm -rf "$ROOT"/sys/class/video4linux/* "$ROOT"/sys/module/v4l2loopback "$ROOT"/dev/video* "$ROOT"/dev/v4l2loopback
rm -f "$ROOT/boot-failures" "$ROOT/boot-log"
for f in "$ROOT"/etc/modules-load.d/*.conf; do
  [ -e "$f" ] || continue
  sed 's/[#;].*//' "$f" | while read -r m; do
    [ -z "$m" ] || modprobe "$m" </dev/null || failed "modules-load $m"
  done
done
for u in "$ROOT"/etc/systemd/system/multi-user.target.wants/*.service; do
  [ -e "$u" ] || continue
  sed -n 's/^ExecStart=//p' "$u" | while read -r c; do sh -c "$c" </dev/null 2>>"$ROOT/boot-log" || failed "$c"; done
done
for delivery in first again; do
  [ -e "$ROOT/dev/v4l2loopback" ] || break
  for r in "$ROOT"/etc/udev/rules.d/*.rules; do
    [ -e "$r" ] || continue
    grep 'ACTION=="add"' "$r" | grep 'KERNEL=="v4l2loopback"' | sed -n 's/.*RUN+="\([^"]*\)".*/\1/p' |
      while read -r c; do sh -c "$c" </dev/null 2>>"$ROOT/boot-log" || failed "$c ($delivery)"; done
  done
done
)sh";

// Runs every script with the fake root as its $1.
class RootedRunner final : public platform::PrivilegedRunner {
  public:
    RootedRunner(std::string executor, std::string root, std::chrono::milliseconds limit,
                 platform::PkexecPrivilegedRunner::GroupKill groupKill)
        : inner_(std::move(executor), limit, std::move(groupKill)), root_(std::move(root)) {}

    platform::PrivilegedResult run(const std::string& script, const std::vector<std::string>&) override {
        return inner_.run(script, {root_});
    }
    platform::PrivilegedResult runReportingStart(const std::string& script, const std::vector<std::string>&,
                                                 const std::function<void()>& toolStarted) override {
        return inner_.runReportingStart(script, {root_}, toolStarted);
    }

  private:
    platform::PkexecPrivilegedRunner inner_;
    std::string root_;
};

}  // namespace

FakeLoopbackSystem::FakeLoopbackSystem(bool controlDevice) : root_(std::filesystem::canonical(dir_.path())) {
    std::filesystem::create_directories(root_ / "bin");
    std::filesystem::create_directories(root_ / "sys/class/video4linux");
    std::filesystem::create_directories(root_ / "dev");
    std::filesystem::create_directories(root_ / "etc/modprobe.d");
    if (controlDevice) std::ofstream(root_ / ".control");
    std::ofstream(root_ / "bin/.lib") << "ROOT='" << root_.string() << "'\n" << toolLibrary;
    writeTool("modprobe", modprobeBody);
    writeTool("v4l2loopback-ctl", controlBody);
    writeTool(".boot", bootBody);
    const auto root = root_.string();
    const auto pkexec = (root_ / "pkexec").string();
    std::ofstream(pkexec) << "#!/bin/sh\n"
                          << "while [ -e '" << root << "/.prompt-held' ]; do : > '" << root
                          << "/.prompt-shown'; sleep 0.02; done\n"
                          << "PATH='" << root << "/bin':/usr/bin:/bin exec \"$@\"\n";
    ::chmod(pkexec.c_str(), 0755);
}

void FakeLoopbackSystem::writeTool(const std::string& name, const std::string& body) const {
    const auto path = (root_ / "bin" / name).string();
    std::ofstream(path) << "#!/bin/sh\n. '" << (root_ / "bin/.lib").string() << "'\n" << body;
    ::chmod(path.c_str(), 0755);
}

camhost::VideoDeviceTree FakeLoopbackSystem::tree() const {
    return {(root_ / "sys/class/video4linux").string(), (root_ / "dev").string()};
}

std::string FakeLoopbackSystem::addDevice(const std::string& label) {
    std::filesystem::create_directories(root_ / "sys/module/v4l2loopback");
    if (std::filesystem::exists(root_ / ".control")) std::ofstream(root_ / "dev/v4l2loopback");
    for (int n = 0;; ++n) {
        const std::string name = "video" + std::to_string(n);
        if (std::filesystem::exists(root_ / "sys/class/video4linux" / name)) continue;
        std::filesystem::create_directories(root_ / "sys/class/video4linux" / name);
        std::ofstream(root_ / "sys/class/video4linux" / name / "name") << label << "\n";
        std::ofstream(root_ / "dev" / name);
        return name;
    }
}

void FakeLoopbackSystem::configureElsewhere(const std::string& options) {
    std::ofstream(root_ / "etc/modprobe.d/other-camera.conf") << options << "\n";
}

void FakeLoopbackSystem::loadAtBootElsewhere() {
    std::filesystem::create_directories(root_ / "etc/modules-load.d");
    std::ofstream(root_ / "etc/modules-load.d/other-camera.conf") << "v4l2loopback\n";
}

std::vector<std::string> FakeLoopbackSystem::boot() {
    const std::string command = "'" + (root_ / "bin/.boot").string() + "'";
    std::vector<std::string> failures;
    if (std::system(command.c_str()) != 0) failures.push_back("boot");
    std::istringstream in(contents("boot-failures"));
    for (std::string line; std::getline(in, line);) failures.push_back(line);
    return failures;
}

std::map<std::string, std::string> FakeLoopbackSystem::devices() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(root_ / "sys/class/video4linux")) {
        std::string label = contents(
            (std::filesystem::path("sys/class/video4linux") / entry.path().filename() / "name").string());
        while (!label.empty() && label.back() == '\n') label.pop_back();
        found[entry.path().filename().string()] = label;
    }
    return found;
}

bool FakeLoopbackSystem::moduleLoaded() const {
    return exists("sys/module/v4l2loopback");
}

std::vector<std::string> FakeLoopbackSystem::calls(size_t from) const {
    std::vector<std::string> lines;
    std::istringstream in(contents("calls"));
    size_t n = 0;
    for (std::string line; std::getline(in, line); ++n) {
        if (n < from) continue;
        for (size_t at; (at = line.find(root_.string())) != std::string::npos;)
            line.erase(at, root_.string().size());
        lines.push_back(line);
    }
    return lines;
}

bool FakeLoopbackSystem::exists(const std::string& relative) const {
    return std::filesystem::exists(root_ / relative);
}

std::string FakeLoopbackSystem::contents(const std::string& relative) const {
    std::ifstream in(root_ / relative, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void FakeLoopbackSystem::loseNextAdd() {
    std::ofstream(root_ / ".lose-next-add");
}

void FakeLoopbackSystem::holdPrompt(bool held) {
    if (held) {
        std::ofstream(root_ / ".prompt-held");
    } else {
        std::filesystem::remove(root_ / ".prompt-held");
        std::filesystem::remove(root_ / ".prompt-shown");
    }
}

bool FakeLoopbackSystem::promptShown() const {
    return exists(".prompt-shown");
}

std::shared_ptr<platform::PrivilegedRunner> FakeLoopbackSystem::runner(
    std::chrono::milliseconds limit, platform::PkexecPrivilegedRunner::GroupKill groupKill) const {
    return std::make_shared<RootedRunner>((root_ / "pkexec").string(), root_.string(), limit,
                                          std::move(groupKill));
}

LoopbackSystemCamera::LoopbackSystemCamera(const FakeLoopbackSystem& system,
                                           std::shared_ptr<camhost::VideoNodeOpener> opener)
    : host(std::make_shared<camhost::V4l2CameraHost>(
          clock, camhost::V4l2HostOptions{system.tree(), "/proc", std::move(opener), 0})),
      environment(std::make_unique<CameraExtensionEnvironment>(CameraExtensionEnvironment{
          *host, notifications, std::make_shared<platform::SwsPixelTransfer>(), SinkFeeder::self(), {}})),
      provider(std::make_unique<TavlinCameraProviderSource>(*environment)) {
    host->serve(provider->provider());
    devices = std::make_shared<camhost::LoopbackCameraDevices>(
        host, std::make_shared<camhost::HostCameraDevices>(host));
}

LoopbackSystemCamera::~LoopbackSystemCamera() {
    devices.reset();
    host->detach();
}

}  // namespace tavlin
