// Loopback activation: the scripts as they stand, run for real as root in a temporary root, and the
// results the activator makes of the runner's outcomes.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "camera-extension/host/v4l2/loopback_activator.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

using camhost::LoopbackActivator;
using platform::PrivilegedOutcome;

std::string contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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

TEST(LoopbackActivator, ScriptsAreConstants) {
    EXPECT_EQ(
        LoopbackActivator::activationScript,
        "set -eu\n"
        "root=\"${1:-}\"\n"
        "mkdir -p \"$root/etc/modprobe.d\" \"$root/etc/modules-load.d\"\n"
        "printf '%s\\n' 'options v4l2loopback devices=1 exclusive_caps=1 card_label=\"Tavlin Camera\"' > "
        "\"$root/etc/modprobe.d/tavlin-camera.conf\"\n"
        "printf '%s\\n' 'v4l2loopback' > \"$root/etc/modules-load.d/tavlin-camera.conf\"\n"
        "if [ -e /dev/v4l2loopback ] && command -v v4l2loopback-ctl >/dev/null 2>&1; then\n"
        "  v4l2loopback-ctl add -n 'Tavlin Camera' -x 1\n"
        "else\n"
        "  modprobe v4l2loopback\n"
        "fi");
    EXPECT_EQ(
        LoopbackActivator::deactivationScript,
        "set -eu\n"
        "root=\"${1:-}\"\n"
        "rm -f \"$root/etc/modprobe.d/tavlin-camera.conf\" \"$root/etc/modules-load.d/tavlin-camera.conf\"\n"
        "modprobe -r v4l2loopback");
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

TEST(LoopbackActivator, ScriptsRunAsRootInATemporaryRoot) {
    if (::geteuid() != 0) GTEST_SKIP() << "the scripts write as root; this run is not root";
    TempDir root("tavlin-root");
    // Runs the command as it stands, with a PATH that has no modprobe.
    const auto executor = (root.path() / "pkexec").string();
    std::ofstream(executor) << "#!/bin/sh\nPATH=/usr/bin:/bin exec \"$@\"\n";
    ::chmod(executor.c_str(), 0755);
    struct InRoot final : platform::PrivilegedRunner {
        InRoot(const std::string& executor, std::string root) : inner(executor), root(std::move(root)) {}
        platform::PrivilegedResult run(const std::string& script, const std::vector<std::string>&) override {
            return inner.run(script, {root});
        }
        platform::PkexecPrivilegedRunner inner;
        std::string root;
    } runner(executor, root.path().string());

    LoopbackActivator activator(
        runner, [] { return false; }, [] {});
    const auto activated = activator.activate();
    EXPECT_EQ(contents(root.path() / "etc/modprobe.d/tavlin-camera.conf"),
              "options v4l2loopback devices=1 exclusive_caps=1 card_label=\"Tavlin Camera\"\n");
    EXPECT_EQ(contents(root.path() / "etc/modules-load.d/tavlin-camera.conf"), "v4l2loopback\n");
    EXPECT_FALSE(activated.ok);
    EXPECT_EQ(activated.code, 127);
    EXPECT_NE(activated.message.find("modprobe"), std::string::npos) << activated.message;

    const auto deactivated = activator.deactivate();
    EXPECT_FALSE(std::filesystem::exists(root.path() / "etc/modprobe.d/tavlin-camera.conf"));
    EXPECT_FALSE(std::filesystem::exists(root.path() / "etc/modules-load.d/tavlin-camera.conf"));
    EXPECT_FALSE(deactivated.ok);
    EXPECT_EQ(deactivated.code, 127);
}

}  // namespace
}  // namespace tavlin
