// Loopback activation: the scripts run for real as root in a temporary root with a fake module and the
// boots that follow them, the results the activator makes of the runner's outcomes, and when the user
// counts as being asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <map>
#include <set>

#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/support/camera/fake_loopback_system.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

using camhost::LoopbackActivator;
using platform::PrivilegedOutcome;

struct RecordingRunner final : platform::PrivilegedRunner {
    platform::PrivilegedResult run(const std::string& script,
                                   const std::vector<std::string>& arguments) override {
        scripts.push_back(script);
        EXPECT_TRUE(arguments.empty());
        return answer;
    }
    std::vector<std::string> scripts;
    platform::PrivilegedResult answer{PrivilegedOutcome::ok, 0, std::nullopt, "__CV_PRIV_OK__\n"};
};

TEST(LoopbackActivator, ScriptsAreConstantsThatTakeOnlyTheRootFolder) {
    const std::string prelude = "set -eu\nroot=\"${1:-}\"\nlabel='Tavlin Camera'\n";
    for (const auto* script :
         {&LoopbackActivator::activationScript, &LoopbackActivator::deactivationScript}) {
        EXPECT_EQ(script->substr(0, prelude.size()), prelude);
        EXPECT_EQ(script->find("$2"), std::string::npos);
        EXPECT_EQ(script->find("$@"), std::string::npos);
    }
}

TEST(LoopbackActivator, AnExistingDeviceNeedsNoScript) {
    RecordingRunner runner;
    int rescans = 0;
    LoopbackActivator activator(
        runner, [] { return true; }, [&] { ++rescans; });
    EXPECT_TRUE(activator.activate().ok);
    EXPECT_TRUE(runner.scripts.empty());
    EXPECT_EQ(rescans, 1);
}

TEST(LoopbackActivator, FailuresCarryTheScriptsLastLineAndStatus) {
    struct Case {
        platform::PrivilegedResult answer;
        int64_t code;
        std::string message;
    };
    const Case cases[] = {
        {{PrivilegedOutcome::scriptFailed, 1, "127", "modprobe: not found\n__CV_PRIV_ERR__:127\n"},
         127,
         "modprobe: not found"},
        {{PrivilegedOutcome::cancelled, 126, std::nullopt, ""}, 126, "cancelled"},
        {{PrivilegedOutcome::authUnavailable, -1, std::nullopt, ""}, -1, "auth_unavailable"},
    };
    for (const auto& c : cases) {
        RecordingRunner runner;
        runner.answer = c.answer;
        int rescans = 0;
        LoopbackActivator activator(
            runner, [] { return false; }, [&] { ++rescans; });
        const auto result = activator.activate();
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.domain, "v4l2loopback");
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.message, c.message);
        EXPECT_EQ(runner.scripts, std::vector<std::string>{LoopbackActivator::activationScript});
        EXPECT_EQ(rescans, 1);
    }
}

// Where the scripts keep their boot setup, relative to the root.
namespace boot {
const std::string rule = "etc/udev/rules.d/70-tavlin-camera.rules";
const std::string helper = "usr/local/libexec/tavlin/camera-loopback";
const std::string unit = "etc/systemd/system/com.oxenfold.tavlin.mac.camera.service";
const std::string wants = "etc/systemd/system/multi-user.target.wants/com.oxenfold.tavlin.mac.camera.service";
// Left by earlier versions.
const std::string globalOptions = "etc/modprobe.d/tavlin-camera.conf";
const std::string modulesLoad = "etc/modules-load.d/tavlin-camera.conf";
const std::string all[] = {rule, helper, unit, wants, globalOptions, modulesLoad};
}  // namespace boot

using Devices = std::map<std::string, std::string>;
const std::string ours = "Tavlin Camera";
const std::string theirs = "OBS Virtual Camera";
const std::string theirOptions = "options v4l2loopback devices=1 card_label=\"OBS Virtual Camera\"";

// What an earlier version left for the boot: options that would relabel every loopback device, and a
// load that brought the module's default device.
void leaveEarlierBootFiles(const FakeLoopbackSystem& system) {
    std::filesystem::create_directories(system.root() / "etc/modprobe.d");
    std::filesystem::create_directories(system.root() / "etc/modules-load.d");
    std::ofstream(system.root() / boot::globalOptions)
        << "options v4l2loopback devices=1 card_label=\"Tavlin Camera\"\n";
    std::ofstream(system.root() / boot::modulesLoad) << "v4l2loopback\n";
}

TEST(LoopbackActivator, ScriptsRunAsRootInATemporaryRootTouchOnlyOurDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    struct Case {
        const char* what;
        bool controlDevice;
        std::vector<std::string> before;
        // Another program's module options in the boot configuration.
        std::string elsewhere;
        bool activated;
        Devices afterActivation;
        std::vector<std::string> activationCalls;
        std::set<std::string> bootFiles;
        Devices afterDeactivation;
        std::vector<std::string> deactivationCalls;
    };
    const Case cases[] = {
        {"nothing else, control device",
         true,
         {},
         "",
         true,
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=1 exclusive_caps=1 card_label=Tavlin Camera"},
         {boot::rule, boot::helper, boot::unit, boot::wants},
         {},
         {"v4l2loopback-ctl delete /dev/video0", "modprobe -r v4l2loopback"}},
        {"nothing else, no control device",
         false,
         {},
         "",
         true,
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=1 exclusive_caps=1 card_label=Tavlin Camera"},
         {boot::helper, boot::unit, boot::wants},
         {},
         {"modprobe -r v4l2loopback"}},
        {"another program's device, control device",
         true,
         {theirs},
         "",
         true,
         {{"video0", theirs}, {"video1", ours}},
         {"v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {boot::rule, boot::helper, boot::unit, boot::wants},
         {{"video0", theirs}},
         {"v4l2loopback-ctl delete /dev/video1"}},
        {"another program's device, no control device",
         false,
         {theirs},
         "",
         false,
         {{"video0", theirs}},
         {},
         {},
         {{"video0", theirs}},
         {}},
        {"another program's options, module not loaded",
         true,
         {},
         theirOptions,
         true,
         {{"video0", theirs}, {"video1", ours}},
         {"modprobe v4l2loopback", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {boot::rule, boot::helper, boot::unit, boot::wants},
         {{"video0", theirs}},
         {"v4l2loopback-ctl delete /dev/video1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoopbackSystem system(c.controlDevice);
        for (const auto& label : c.before) system.addDevice(label);
        if (!c.elsewhere.empty()) system.configureElsewhere(c.elsewhere);
        leaveEarlierBootFiles(system);
        auto runner = system.runner();
        LoopbackActivator activator(
            *runner, [] { return false; }, [] {});

        const auto activated = activator.activate();
        EXPECT_EQ(activated.ok, c.activated) << activated.message;
        EXPECT_EQ(system.devices(), c.afterActivation);
        EXPECT_EQ(system.calls(), c.activationCalls);
        for (const auto& file : boot::all)
            EXPECT_EQ(system.exists(file), c.bootFiles.count(file) > 0) << file;
        if (c.bootFiles.count(boot::rule)) {
            EXPECT_EQ(system.contents(boot::rule),
                      "ACTION==\"add\", SUBSYSTEM==\"misc\", KERNEL==\"v4l2loopback\", RUN+=\"" +
                          (system.root() / boot::helper).string() + " add\"\n");
        }
        if (c.bootFiles.count(boot::unit)) {
            EXPECT_NE(system.contents(boot::unit)
                          .find("\nExecStart=" + (system.root() / boot::helper).string() + " load\n"),
                      std::string::npos);
            EXPECT_EQ(std::filesystem::read_symlink(system.root() / boot::wants), system.root() / boot::unit);
        }
        if (!c.activated) {
            EXPECT_NE(activated.message.find("no control device"), std::string::npos) << activated.message;
        }

        const size_t before = system.calls().size();
        const auto deactivated = activator.deactivate();
        EXPECT_TRUE(deactivated.ok) << deactivated.message;
        EXPECT_EQ(system.devices(), c.afterDeactivation);
        EXPECT_EQ(system.calls(before), c.deactivationCalls);
        EXPECT_EQ(system.moduleLoaded(), !c.afterDeactivation.empty());
        for (const auto& file : boot::all) EXPECT_FALSE(system.exists(file)) << file;
        EXPECT_FALSE(system.exists("usr/local/libexec/tavlin"));
    }
}

// The machine restarted after the camera was set up: the module comes up as modules-load.d,
// modprobe.d and our service say, and udev delivers the control device's add event twice.
TEST(LoopbackActivator, EachBootBringsExactlyOneTavlinCameraBesideWhatOthersConfigured) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    const Devices bootedWithTheirs = {{"video0", theirs}, {"video1", ours}};
    const Devices theirDefault = {{"video0", "Dummy video device (0x0000)"}};
    struct Case {
        const char* what;
        bool controlDevice;
        // What another program configured, before our setup and after it.
        std::function<void(FakeLoopbackSystem&)> before, after;
        Devices booted;
        std::vector<std::string> bootCalls;
        // Once the camera is turned off, and after the boot that follows.
        Devices off;
        Devices bootedOff;
    };
    const auto options = [](FakeLoopbackSystem& system) { system.configureElsewhere(theirOptions); };
    const auto loadsIt = [](FakeLoopbackSystem& system) { system.loadAtBootElsewhere(); };
    const Case cases[] = {
        {"nothing else",
         true,
         {},
         {},
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=0", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {},
         {}},
        {"another program's options",
         true,
         options,
         {},
         bootedWithTheirs,
         {"modprobe v4l2loopback", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {{"video0", theirs}},
         {}},
        {"another program's options added after our setup",
         true,
         {},
         options,
         bootedWithTheirs,
         {"modprobe v4l2loopback", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {{"video0", theirs}},
         {}},
        {"another program loads the module at boot with its defaults",
         true,
         {},
         loadsIt,
         {{"video0", "Dummy video device (0x0000)"}, {"video1", ours}},
         {"modprobe v4l2loopback", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         theirDefault,
         theirDefault},
        {"nothing else, no control device",
         false,
         {},
         {},
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=1 exclusive_caps=1 card_label=Tavlin Camera"},
         {},
         {}},
        // Without a control device only one configuration can be the module's: the other program's.
        {"another program's options added after our setup, no control device",
         false,
         {},
         options,
         {},
         {},
         {},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoopbackSystem system(c.controlDevice);
        leaveEarlierBootFiles(system);
        if (c.before) c.before(system);
        auto runner = system.runner();
        LoopbackActivator activator(
            *runner, [] { return false; }, [] {});
        ASSERT_TRUE(activator.activate().ok);
        if (c.after) c.after(system);

        // A second boot finds our device no more than the first.
        for (int round = 0; round < 2; ++round) {
            const size_t before = system.calls().size();
            EXPECT_EQ(system.boot(), std::vector<std::string>{});
            EXPECT_EQ(system.devices(), c.booted) << "boot " << round;
            EXPECT_EQ(system.calls(before), c.bootCalls) << "boot " << round;
        }

        const auto off = activator.deactivate();
        EXPECT_TRUE(off.ok) << off.message;
        EXPECT_EQ(system.devices(), c.off);
        // Nothing of ours left, so nothing keeps the module loaded.
        EXPECT_EQ(system.moduleLoaded(), !c.off.empty());
        for (const auto& file : boot::all) EXPECT_FALSE(system.exists(file)) << file;
        EXPECT_EQ(system.boot(), std::vector<std::string>{});
        EXPECT_EQ(system.devices(), c.bootedOff);
    }
}

TEST(LoopbackActivator, TurningOffWhileAVideoProgramHoldsOurDeviceFailsAndKeepsTheBootSetup) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    for (const bool controlDevice : {true, false}) {
        SCOPED_TRACE(controlDevice ? "control device" : "no control device");
        FakeLoopbackSystem system(controlDevice);
        auto runner = system.runner();
        LoopbackActivator activator(
            *runner, [] { return false; }, [] {});
        ASSERT_TRUE(activator.activate().ok);
        ASSERT_EQ(system.boot(), std::vector<std::string>{});
        ASSERT_EQ(system.devices(), (Devices{{"video0", ours}}));
        std::set<std::string> setup;
        for (const auto& file : boot::all)
            if (system.exists(file)) setup.insert(file);

        {
            // A video program reads the camera.
            std::ifstream reader(system.root() / "dev/video0");
            ASSERT_TRUE(reader.is_open());
            const auto refused = activator.deactivate();
            EXPECT_FALSE(refused.ok);
            EXPECT_EQ(refused.domain, "v4l2loopback");
            EXPECT_EQ(refused.code, 16);
            EXPECT_NE(refused.message.find("a video program has it open"), std::string::npos)
                << refused.message;
            EXPECT_EQ(system.devices(), (Devices{{"video0", ours}}));
            EXPECT_TRUE(system.moduleLoaded());
            for (const auto& file : boot::all) EXPECT_EQ(system.exists(file), setup.count(file) > 0) << file;
        }
        // The camera comes back at the next boot as it was.
        EXPECT_EQ(system.boot(), std::vector<std::string>{});
        EXPECT_EQ(system.devices(), (Devices{{"video0", ours}}));

        // Once the program has let go, turning off goes through.
        EXPECT_TRUE(activator.deactivate().ok);
        EXPECT_EQ(system.devices(), Devices{});
        EXPECT_FALSE(system.moduleLoaded());
        for (const auto& file : boot::all) EXPECT_FALSE(system.exists(file)) << file;
    }
}

// The calling process's umask for one scope; pkexec hands it on to what it runs.
struct UmaskScope {
    explicit UmaskScope(mode_t mask) : old(::umask(mask)) {}
    ~UmaskScope() { ::umask(old); }
    UmaskScope(const UmaskScope&) = delete;
    UmaskScope& operator=(const UmaskScope&) = delete;
    mode_t old;
};

std::set<std::filesystem::path> pathsUnder(const std::filesystem::path& root) {
    std::set<std::filesystem::path> paths;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) paths.insert(entry.path());
    return paths;
}

// The permission bits in octal, "0755".
std::string modeOf(const std::filesystem::path& path) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", unsigned(std::filesystem::symlink_status(path).permissions()));
    return text;
}

bool othersMayWrite(const std::filesystem::path& path) {
    const auto othersWrite = std::filesystem::perms::group_write | std::filesystem::perms::others_write;
    return (std::filesystem::symlink_status(path).permissions() & othersWrite) !=
           std::filesystem::perms::none;
}

// What an earlier setup under a session umask of 000 left: world-writable folders and files, and in
// the unit's place a link another user put there to have root write through it.
void leaveLooseBootFiles(const FakeLoopbackSystem& system) {
    namespace fs = std::filesystem;
    const auto& root = system.root();
    for (const auto* folder :
         {"usr/local/libexec/tavlin", "etc/udev/rules.d", "etc/systemd/system/multi-user.target.wants"})
        fs::create_directories(root / folder);
    std::ofstream(root / boot::helper) << "#!/bin/sh\necho not ours\n";
    std::ofstream(root / boot::rule) << "ACTION==\"add\", RUN+=\"/tmp/not-ours\"\n";
    std::ofstream(root / "victim") << "untouched\n";
    fs::permissions(root / "victim", fs::perms(0644));
    fs::create_symlink(root / "victim", root / boot::unit);
    for (const auto* loose : {"usr/local/libexec", "usr/local/libexec/tavlin", "etc/udev/rules.d",
                              "etc/systemd/system", "etc/systemd/system/multi-user.target.wants"})
        fs::permissions(root / loose, fs::perms::all);
    for (const auto& file : {boot::helper, boot::rule}) fs::permissions(root / file, fs::perms(0666));
}

TEST(LoopbackActivator, UnderAnOpenUmaskTheSetupLeavesNothingOthersMayWrite) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    namespace fs = std::filesystem;
    for (const bool controlDevice : {true, false}) {
        for (const bool leftLoose : {false, true}) {
            SCOPED_TRACE(std::string(controlDevice ? "control device" : "no control device") +
                         (leftLoose ? ", an earlier setup left loose files" : ""));
            FakeLoopbackSystem system(controlDevice);
            if (leftLoose) leaveLooseBootFiles(system);
            const auto before = pathsUnder(system.root());
            {
                UmaskScope open(0);
                auto runner = system.runner();
                LoopbackActivator activator(
                    *runner, [] { return false; }, [] {});
                const auto activated = activator.activate();
                ASSERT_TRUE(activated.ok) << activated.message;
            }
            for (const auto& path : pathsUnder(system.root())) {
                if (before.count(path) || fs::is_symlink(fs::symlink_status(path))) continue;
                EXPECT_FALSE(othersMayWrite(path)) << path << " " << modeOf(path);
            }
            const auto& root = system.root();
            EXPECT_EQ(modeOf(root / boot::helper), "0755");
            EXPECT_EQ(modeOf(root / boot::unit), "0644");
            EXPECT_EQ(modeOf(root / "usr/local/libexec/tavlin"), "0755");
            for (const auto* above :
                 {"usr/local/libexec", "etc/systemd/system", "etc/systemd/system/multi-user.target.wants"})
                EXPECT_FALSE(othersMayWrite(root / above)) << above << " " << modeOf(root / above);
            if (controlDevice) {
                EXPECT_EQ(modeOf(root / boot::rule), "0644");
                EXPECT_FALSE(othersMayWrite(root / "etc/udev/rules.d"));
            }
            if (leftLoose) {
                // The link was replaced, not written through.
                EXPECT_FALSE(fs::is_symlink(fs::symlink_status(root / boot::unit)));
                EXPECT_EQ(system.contents("victim"), "untouched\n");
                EXPECT_EQ(system.contents(boot::helper).find("not ours"), std::string::npos);
            }
            // What was written still brings the camera up.
            EXPECT_EQ(system.boot(), std::vector<std::string>{});
            EXPECT_EQ(system.devices(), (Devices{{"video0", ours}}));
        }
    }
}

// The control tool recorded at the setup is gone at a later boot: looked up again it still brings
// the camera; where it is nowhere the boot is left as it is, with a line in the journal.
TEST(LoopbackActivator, ABootAfterTheControlToolMovedFindsItAgainOrLeavesQuietly) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    struct Case {
        const char* what;
        // Where the tool went, relative to the root; sbin is on the boot's PATH, opt is not.
        const char* to;
        Devices booted;
        std::vector<std::string> bootCalls;
        bool logged;
    };
    const Case cases[] = {
        {"moved along the PATH",
         "sbin",
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=0", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         false},
        {"removed from the PATH", "opt", {}, {}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoopbackSystem system(true);
        auto runner = system.runner();
        LoopbackActivator activator(
            *runner, [] { return false; }, [] {});
        ASSERT_TRUE(activator.activate().ok);
        std::filesystem::create_directories(system.root() / c.to);
        std::filesystem::rename(system.root() / "bin/v4l2loopback-ctl",
                                system.root() / c.to / "v4l2loopback-ctl");
        for (int round = 0; round < 2; ++round) {
            const size_t before = system.calls().size();
            EXPECT_EQ(system.boot(), std::vector<std::string>{}) << "boot " << round;
            EXPECT_EQ(system.devices(), c.booted) << "boot " << round;
            EXPECT_EQ(system.calls(before), c.bootCalls) << "boot " << round;
            EXPECT_EQ(system.moduleLoaded(), !c.booted.empty());
            const auto log = system.contents("boot-log");
            EXPECT_EQ(log.find("v4l2loopback-ctl is no longer installed") != std::string::npos, c.logged)
                << log;
        }
    }
}

// A runner whose tool starts at once and then, when told to, waits at its prompt for the test.
struct PromptingRunner final : platform::PrivilegedRunner {
    platform::PrivilegedResult run(const std::string& script,
                                   const std::vector<std::string>& arguments) override {
        return runReportingStart(script, arguments, nullptr);
    }
    platform::PrivilegedResult runReportingStart(const std::string&, const std::vector<std::string>&,
                                                 const std::function<void()>& toolStarted) override {
        if (toolStarted) toolStarted();
        started = true;
        if (waits) decided.wait();
        return {PrivilegedOutcome::ok, 0, std::nullopt, "__CV_PRIV_OK__\n"};
    }
    bool waits = false;
    std::atomic<bool> started{false};
    std::promise<void> decide;
    std::shared_future<void> decided = decide.get_future().share();
};

TEST(LoopbackActivator, TheUserCountsAsAskedOnlyOnceTheToolRanPastTheGrace) {
    for (const bool waits : {true, false}) {
        SCOPED_TRACE(waits ? "the prompt waits" : "answered at once");
        PromptingRunner runner;
        runner.waits = waits;
        auto clock = std::make_shared<ManualClock>();
        camhost::LoopbackActivatorOptions options;
        options.clock = clock;
        LoopbackActivator activator(
            runner, [] { return false; }, [] {}, options);
        std::atomic<int> asked{0};
        auto result = std::async(std::launch::async, [&] { return activator.activate([&] { ++asked; }); });
        ASSERT_TRUE(waitUntil([&] { return runner.started.load(); }));
        if (waits) {
            clock->advance(0.2);
            EXPECT_EQ(asked.load(), 0);
            clock->advance(0.1);
            ASSERT_TRUE(waitUntil([&] { return asked.load() == 1; }));
            runner.decide.set_value();
        }
        EXPECT_TRUE(result.get().ok);
        clock->advance(1.0);
        EXPECT_EQ(asked.load(), waits ? 1 : 0);
    }
}

}  // namespace
}  // namespace tavlin
