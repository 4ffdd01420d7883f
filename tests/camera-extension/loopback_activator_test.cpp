// Loopback activation: the scripts run for real as root in a temporary root with a fake module, the
// results the activator makes of the runner's outcomes, and when the user counts as being asked.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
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
    for (const auto* script : {&LoopbackActivator::activationScript, &LoopbackActivator::deactivationScript}) {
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

TEST(LoopbackActivator, ScriptsRunAsRootInATemporaryRootTouchOnlyOurDevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    using Devices = std::map<std::string, std::string>;
    const std::string ours = "Tavlin Camera";
    const std::string theirs = "OBS Virtual Camera";
    const std::string rule = "etc/udev/rules.d/70-tavlin-camera.rules";
    const std::string options = "etc/modprobe.d/tavlin-camera.conf";
    const std::string load = "etc/modules-load.d/tavlin-camera.conf";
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
         {rule, load},
         {},
         {"v4l2loopback-ctl delete /dev/video0", "modprobe -r v4l2loopback"}},
        {"nothing else, no control device",
         false,
         {},
         "",
         true,
         {{"video0", ours}},
         {"modprobe v4l2loopback devices=1 exclusive_caps=1 card_label=Tavlin Camera"},
         {options, load},
         {},
         {"modprobe -r v4l2loopback"}},
        {"another program's device, control device",
         true,
         {theirs},
         "",
         true,
         {{"video0", theirs}, {"video1", ours}},
         {"v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {rule, load},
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
         "options v4l2loopback devices=1 card_label=\"OBS Virtual Camera\"",
         true,
         {{"video0", theirs}, {"video1", ours}},
         {"modprobe v4l2loopback", "v4l2loopback-ctl add -n Tavlin Camera -x 1"},
         {rule, load},
         {{"video0", theirs}},
         {"v4l2loopback-ctl delete /dev/video1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FakeLoopbackSystem system(c.controlDevice);
        for (const auto& label : c.before) system.addDevice(label);
        if (!c.elsewhere.empty()) system.configureElsewhere(c.elsewhere);
        // Left by an earlier version: options that would relabel every loopback device.
        std::filesystem::create_directories(system.root() / "etc/modprobe.d");
        std::ofstream(system.root() / options) << "options v4l2loopback devices=1 card_label=\"Tavlin Camera\"\n";
        auto runner = system.runner();
        LoopbackActivator activator(
            *runner, [] { return false; }, [] {});

        const auto activated = activator.activate();
        EXPECT_EQ(activated.ok, c.activated) << activated.message;
        EXPECT_EQ(system.devices(), c.afterActivation);
        EXPECT_EQ(system.calls(), c.activationCalls);
        for (const auto& file : {rule, options, load})
            EXPECT_EQ(system.exists(file), c.bootFiles.count(file) > 0) << file;
        if (c.bootFiles.count(rule)) {
            EXPECT_EQ(system.contents(rule),
                      "ACTION==\"add\", SUBSYSTEM==\"misc\", KERNEL==\"v4l2loopback\", RUN+=\"" +
                          (system.root() / "bin/v4l2loopback-ctl").string() +
                          " add -n 'Tavlin Camera' -x 1\"\n");
        }
        if (c.bootFiles.count(options)) {
            EXPECT_EQ(system.contents(options),
                      "options v4l2loopback devices=1 exclusive_caps=1 card_label=\"Tavlin Camera\"\n");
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
        for (const auto& file : {rule, options, load}) EXPECT_FALSE(system.exists(file)) << file;
    }
}

// A runner whose tool starts at once and then, when told to, waits at its prompt for the test.
struct PromptingRunner final : platform::PrivilegedRunner {
    platform::PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) override {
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
