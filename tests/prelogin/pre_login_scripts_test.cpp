// The install and remove scripts and the greeter hook run for real (the tests run as root) inside a
// temporary root whose name holds blanks, quotes and "$(…)", with a recording systemctl first on PATH
// and an authorisation tool that runs the wrapped script directly.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>

#include "TavlinMac/prelogin/pre_login_service.h"
#include "TavlinMac/transport/device_store/device_store.h"
#include "platform/posix/pkexec_privileged_runner.h"
#include "tests/prelogin/pre_login_install_fixture.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

constexpr double guard = 60;
const char* const unitName = "com.oxenfold.tavlin.mac.prelogin.service";

// Runs `before` (once the script is composed and its source hashed), then the script.
class InterposingRunner final : public platform::PrivilegedRunner {
  public:
    InterposingRunner(std::shared_ptr<platform::PrivilegedRunner> inner, std::function<void()> before)
        : inner_(std::move(inner)), before_(std::move(before)) {}
    platform::PrivilegedResult run(const std::string& script, const std::vector<std::string>& arguments) override {
        before_();
        return inner_->run(script, arguments);
    }

  private:
    std::shared_ptr<platform::PrivilegedRunner> inner_;
    std::function<void()> before_;
};

class PreLoginScriptsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        writeWithMode(bin() / "systemctl", "#!/bin/sh\nprintf '%s\\n' \"$*\" >> " + shellWord(log().string()) + "\n",
                      0755);
        writePassThroughTool(dir.path() / "pkexec", bin());
        runner = std::make_shared<platform::PkexecPrivilegedRunner>((dir.path() / "pkexec").string());
        writeWithMode(source(), "#!/bin/sh\necho agent\n", 0755);
        layDisplayManager(paths);
    }

    fs::path bin() const { return dir.path() / "bin"; }
    fs::path log() const { return dir.path() / "systemctl.log"; }
    fs::path source() const { return dir.path() / "build" / "TavlinMac"; }
    std::string calls() const { return readTextFile(log()); }

    std::shared_ptr<SystemPreLoginService> service(uint32_t uid,
                                                   std::shared_ptr<platform::PrivilegedRunner> with = nullptr) {
        SystemPreLoginService::Options options;
        options.paths = paths;
        options.sourceExecutable = source();
        options.runningImage = source();
        options.targetUID = uid;
        options.runner = with ? with : runner;
        options.inputTrusted = [] { return true; };
        options.diskEncryption = [] { return platform::DiskEncryption::off; };
        auto made = SystemPreLoginService::create(options);
        made->setOnStatusChange([this](const PreLoginStatus& status) {
            std::lock_guard lock(publishedMutex);
            published.push_back(status);
        });
        return made;
    }

    std::shared_ptr<DeviceStore> storeFor(uint32_t uid) {
        DeviceStore::Options options;
        options.stateDirectory = dir.path() / ("state-" + std::to_string(uid));
        options.sharedMirror = DeviceStore::sharedMirrorURL(paths.usersRoot, uid);
        return std::make_shared<DeviceStore>(options);
    }

    // The action's answer; "no_answer" when none came within the bound.
    static ServiceActionResult answerOf(const std::function<void(ServiceActionDone)>& action) {
        auto result = std::make_shared<std::promise<ServiceActionResult>>();
        auto answered = result->get_future();
        action([result](ServiceActionResult r) { result->set_value(r); });
        if (answered.wait_for(std::chrono::seconds(int(guard))) != std::future_status::ready)
            return {false, "no_answer", std::nullopt};
        return answered.get();
    }
    ServiceActionResult enable(SystemPreLoginService& s, uint32_t uid) {
        return answerOf([&](ServiceActionDone done) { s.enablePreLoginUnlock(storeFor(uid), loginItems, done); });
    }
    ServiceActionResult disable(SystemPreLoginService& s) {
        return answerOf([&](ServiceActionDone done) { s.disablePreLoginUnlock(loginItems, done); });
    }

    std::optional<int> runHook(const std::string& action, const std::string& display, const std::string& authority) {
        return runGreeterHook(paths, bin(), action, display, authority);
    }

    // The user's program writes its mirror as that user; these tests write it as root.
    void ownMirror(uint32_t uid) const {
        ASSERT_EQ(::chown(DeviceStore::sharedMirrorURL(paths.usersRoot, uid).c_str(), uid, 0), 0);
    }

    std::vector<fs::path> stagedLeftovers() const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::recursive_directory_iterator(root))
            if (entry.path().filename().string().find(".tmp.") != std::string::npos) found.push_back(entry.path());
        return found;
    }

    TempDir dir;
    fs::path root = dir.path() / "it's a \"$(touch pwned)\" `touch pwned` root";
    PreLoginInstallPaths paths = pathsInRoot(root);
    std::shared_ptr<platform::PrivilegedRunner> runner;
    std::shared_ptr<FakeLoginItems> loginItems = std::make_shared<FakeLoginItems>();
    std::mutex publishedMutex;
    std::vector<PreLoginStatus> published;
};

TEST_F(PreLoginScriptsTest, InstallLeavesOwnersModesAndTextsExactly) {
    fs::create_directories(root);
    auto s = service(4242);
    EXPECT_EQ(enable(*s, 4242), (ServiceActionResult{true, "enabled", std::nullopt}));

    struct Expected {
        fs::path path;
        uid_t owner;
        mode_t mode;
    };
    const Expected expected[] = {
        {paths.sharedRoot(), 0, 0755},      {paths.usersRoot, 0, 0755},
        {paths.usersRoot / "4242", 4242, 0700}, {paths.agentCopy.parent_path(), 0, 0755},
        {paths.agentCopy, 0, 0755},         {paths.hook, 0, 0755},
        {paths.unit, 0, 0644},              {paths.dropIn, 0, 0644},
    };
    for (const auto& e : expected) {
        EXPECT_EQ(ownerOf(e.path), std::make_pair(e.owner, gid_t(0))) << e.path;
        EXPECT_EQ(modeOf(e.path), e.mode) << e.path;
    }
    EXPECT_EQ(readTextFile(paths.agentCopy), readTextFile(source()));
    EXPECT_EQ(readTextFile(paths.unit), preLoginUnitText(paths));
    EXPECT_EQ(readTextFile(paths.hook), greeterHookText(paths));
    EXPECT_EQ(readTextFile(paths.dropIn), greeterDropInText(paths));
    EXPECT_EQ(calls(), "daemon-reload\n");
    EXPECT_TRUE(stagedLeftovers().empty());
    // The quoted and back-quoted commands in the paths never ran.
    EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
    EXPECT_FALSE(fs::exists("pwned"));

    EXPECT_TRUE(loginItems->enabled);
    const auto status = s->currentStatus(true);
    EXPECT_TRUE(status.preLoginPlistInstalled);
    EXPECT_TRUE(status.sharedMirrorReady);
    EXPECT_TRUE(status.isAgentInstalled());
    EXPECT_TRUE(status.fileVaultKnown);
    EXPECT_FALSE(status.fileVaultEnabled);
    {
        std::lock_guard lock(publishedMutex);
        ASSERT_FALSE(published.empty());
        EXPECT_EQ(published.back(), status);
    }

    // Enabling again refreshes the copy in place.
    writeWithMode(source(), "#!/bin/sh\necho newer agent\n", 0755);
    EXPECT_EQ(enable(*s, 4242).message, "enabled");
    EXPECT_EQ(readTextFile(paths.agentCopy), "#!/bin/sh\necho newer agent\n");
}

TEST_F(PreLoginScriptsTest, TheHookHandsTheGreeterDisplayOnAndAlwaysExitsZero) {
    auto s = service(4242);
    ASSERT_TRUE(enable(*s, 4242).ok);
    fs::remove(log());

    EXPECT_EQ(runHook("start", ":7", "/var/run/lightdm/root/:7"), std::optional<int>(0));
    EXPECT_EQ(readTextFile(paths.environmentFile), "DISPLAY=:7\nXAUTHORITY=/var/run/lightdm/root/:7\n");
    EXPECT_EQ(modeOf(paths.environmentFile), 0600u);
    EXPECT_EQ(modeOf(paths.environmentFile.parent_path()), 0700u);
    // A value the file could not carry as it stands is not handed on; the hook still succeeds.
    EXPECT_EQ(runHook("start", ":8", "/tmp/x\"y"), std::optional<int>(0));
    EXPECT_EQ(readTextFile(paths.environmentFile), "DISPLAY=:7\nXAUTHORITY=/var/run/lightdm/root/:7\n");
    EXPECT_EQ(runHook("stop", ":7", "/var/run/lightdm/root/:7"), std::optional<int>(0));
    EXPECT_EQ(calls(), std::string("restart ") + unitName + "\nrestart " + unitName + "\nstop " + unitName + "\n");

    // Without systemd the greeter still starts.
    writeWithMode(bin() / "systemctl", "#!/bin/sh\nexit 1\n", 0755);
    EXPECT_EQ(runHook("start", ":7", "/a"), std::optional<int>(0));
    EXPECT_EQ(runHook("stop", ":7", "/a"), std::optional<int>(0));
}

TEST_F(PreLoginScriptsTest, ASourceChangedAfterHashingNeverLands) {
    auto s = service(4242, std::make_shared<InterposingRunner>(runner, [this] {
                         writeWithMode(source(), "#!/bin/sh\necho swapped\n", 0755);
                     }));
    EXPECT_EQ(enable(*s, 4242),
              (ServiceActionResult{false, "script_failed", "配置开机登录页解锁服务执行失败 (exit 3)", "3"}));
    EXPECT_FALSE(fs::exists(paths.agentCopy));
    EXPECT_FALSE(fs::exists(paths.unit));
    EXPECT_TRUE(stagedLeftovers().empty());
    EXPECT_EQ(calls(), "");
    std::lock_guard lock(publishedMutex);
    ASSERT_EQ(published.size(), 1u);
    EXPECT_FALSE(published[0].preLoginPlistInstalled);
}

TEST_F(PreLoginScriptsTest, OfTwoUsersTheFirstDisableKeepsTheAgentAndTheLastRemovesAllButTheFloors) {
    auto first = service(4242);
    auto second = service(4243);
    ASSERT_EQ(enable(*first, 4242).message, "enabled");
    ASSERT_EQ(enable(*second, 4243).message, "enabled");
    ownMirror(4242);
    ownMirror(4243);
    const auto floors = paths.sharedRoot() / "prelogin_seq_floors.json";
    writeWithMode(floors, "{}", 0600);
    ASSERT_EQ(runHook("start", ":7", "/a"), std::optional<int>(0));
    ASSERT_TRUE(fs::exists(paths.environmentFile));
    fs::remove(log());

    EXPECT_TRUE(first->currentStatus(false).otherUsersEnrolled);
    EXPECT_EQ(disable(*first), (ServiceActionResult{true, "disabled", std::nullopt}));
    EXPECT_FALSE(fs::exists(paths.usersRoot / "4242"));
    EXPECT_TRUE(fs::exists(paths.usersRoot / "4243" / "devices.json"));
    EXPECT_TRUE(second->currentStatus(false).isAgentInstalled());
    EXPECT_FALSE(second->currentStatus(false).otherUsersEnrolled);
    // The first user has it off, not half installed: the shared files stay for the second.
    const auto firstStatus = first->currentStatus(false);
    EXPECT_FALSE(firstStatus.isAgentInstalled());
    EXPECT_TRUE(firstStatus.preLoginPlistInstalled);
    EXPECT_TRUE(firstStatus.otherUsersEnrolled);
    EXPECT_EQ(calls(), "");

    EXPECT_EQ(disable(*second), (ServiceActionResult{true, "disabled", std::nullopt}));
    for (const auto& gone : {paths.unit, paths.dropIn, paths.hook, paths.agentCopy, paths.environmentFile,
                             paths.environmentFile.parent_path(), paths.agentCopy.parent_path(), paths.usersRoot})
        EXPECT_FALSE(fs::exists(gone)) << gone;
    std::vector<fs::path> left;
    for (const auto& entry : fs::directory_iterator(paths.sharedRoot())) left.push_back(entry.path());
    EXPECT_EQ(left, std::vector<fs::path>{floors});
    EXPECT_EQ(calls(), std::string("stop ") + unitName + "\ndaemon-reload\n");
    // Nothing left to remove: still a success.
    EXPECT_EQ(disable(*second).message, "disabled");
}

// LightDM keeps one setup script of each kind: a site's own is never replaced, silently or not.
TEST_F(PreLoginScriptsTest, ASitesOwnLightDMSetupScriptIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        fs::path file;
        std::string text;
        bool refused;
    };
    const fs::path main = root / "etc/lightdm/lightdm.conf";
    const fs::path site = paths.dropIn.parent_path() / "10-site.conf";
    const fs::path distribution = root / "usr/share/lightdm/lightdm.conf.d/01-distribution.conf";
    const Case cases[] = {
        {"greeter script in the main file", main, "[Seat:*]\ngreeter-setup-script=/usr/local/bin/site-greeter\n",
         true},
        {"session script in a site drop-in", site, "[Seat:seat0]\n  session-setup-script = /bin/site-session\n", true},
        {"greeter script of the distribution", distribution, "[Seat:*]\ngreeter-setup-script=/usr/lib/x\n", true},
        {"commented out", main, "[Seat:*]\n#greeter-setup-script=\n#session-setup-script=\n", false},
        {"set empty", site, "[Seat:*]\nsession-setup-script=\n", false},
        {"other settings", main, "[Seat:*]\ndisplay-setup-script=/bin/site-display\ngreeter-session=x\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        layDisplayManager(paths);
        writeWithMode(c.file, c.text, 0644);
        auto s = service(4242);
        const auto result = enable(*s, 4242);
        if (c.refused) {
            EXPECT_EQ(result.message, SystemPreLoginService::siteSetupScriptWord);
            ASSERT_TRUE(result.error);
            EXPECT_NE(result.error->find(c.file.string()), std::string::npos) << *result.error;
            // The file alone, for the page to name in its own language.
            EXPECT_EQ(result.detail, c.file.string());
            for (const auto& untouched : {paths.unit, paths.dropIn, paths.hook, paths.agentCopy})
                EXPECT_FALSE(fs::exists(untouched)) << untouched;
        } else {
            EXPECT_EQ(result.message, "enabled");
            EXPECT_EQ(readTextFile(paths.dropIn), greeterDropInText(paths));
        }
        EXPECT_EQ(readTextFile(c.file), c.text);
    }
}

// A user folder keeps the agent for its user only while it holds a mirror the agent reads; the status and
// the remove script judge each shape alike, and so does the agent's own reading.
TEST_F(PreLoginScriptsTest, AnotherUsersFolderCountsOnlyWithAMirrorTheAgentReads) {
    const std::string mirror =
        R"({"phone-b":{"secret":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=","name":"B","bound_at":1,"last_seen":1}})";
    const auto owned = [](const fs::path& path, uid_t owner) {
        ASSERT_EQ(::lchown(path.c_str(), owner, 0), 0);
    };
    // A folder of its owner's, with the mirror of its owner's when there is one.
    const auto folder = [&](const fs::path& at, uid_t folderOwner, std::optional<uid_t> mirrorOwner) {
        fs::create_directories(at);
        owned(at, folderOwner);
        if (!mirrorOwner) return;
        writeWithMode(at / "devices.json", mirror, 0600);
        owned(at / "devices.json", *mirrorOwner);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path& users)> lay;
        bool enrolled;
    };
    const Case cases[] = {
        {"an install cut short: the user's empty folder",
         [&](const fs::path& users) { folder(users / "4243", 4243, std::nullopt); }, false},
        {"the user's mirror", [&](const fs::path& users) { folder(users / "4243", 4243, 4243); }, true},
        {"a user id with leading zeros", [&](const fs::path& users) { folder(users / "04243", 4243, 4243); },
         true},
        {"a mirror of another owner", [&](const fs::path& users) { folder(users / "4243", 4243, 0); }, false},
        {"a folder of another owner", [&](const fs::path& users) { folder(users / "4243", 0, 4243); }, false},
        {"a name that is no user id", [&](const fs::path& users) { folder(users / "guest", 0, 0); }, false},
        {"a mirror that is a link",
         [&](const fs::path& users) {
             folder(root / "away", 4243, 4243);
             folder(users / "4243", 4243, std::nullopt);
             fs::create_symlink(root / "away" / "devices.json", users / "4243" / "devices.json");
             owned(users / "4243" / "devices.json", 4243);
         },
         false},
        {"a folder that is a link",
         [&](const fs::path& users) {
             folder(root / "away", 4243, 4243);
             fs::create_symlink(root / "away", users / "4243");
             owned(users / "4243", 4243);
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        layDisplayManager(paths);
        auto s = service(4242);
        ASSERT_EQ(enable(*s, 4242).message, "enabled");
        ownMirror(4242);
        c.lay(paths.usersRoot);

        const auto agent = DeviceStore::initForPreLogin(
            paths.usersRoot, DeviceStore::OwnershipEnforcement::yes, dir.path() / "floors.json");
        bool read = false;
        for (const auto& device : agent->pairedDevices(2)) read = read || device.id == "phone-b";
        EXPECT_EQ(read, c.enrolled);
        EXPECT_EQ(s->currentStatus(false).otherUsersEnrolled, c.enrolled);

        fs::remove(log());
        EXPECT_EQ(disable(*s), (ServiceActionResult{true, "disabled", std::nullopt}));
        EXPECT_EQ(fs::exists(paths.unit), c.enrolled);
        EXPECT_EQ(fs::exists(paths.agentCopy), c.enrolled);
        EXPECT_EQ(fs::exists(paths.usersRoot), c.enrolled);
        EXPECT_EQ(calls(), c.enrolled ? "" : std::string("stop ") + unitName + "\ndaemon-reload\n");
    }
}

// The program quits while the administrator prompt is open: the quit ends the prompt and its group
// instead of waiting out the runner's time limit, the service goes at once, and nothing is installed.
TEST_F(PreLoginScriptsTest, AQuitEndsAnOpenPromptAndTheServiceGoesAtOnce) {
    const auto kept = dir.path() / "kept";
    writeSilentPrompt(dir.path() / "silent-pkexec", kept);
    // The program's own limit of two minutes: only the quit can end this run in the test's bound.
    auto silent = std::make_shared<platform::PkexecPrivilegedRunner>((dir.path() / "silent-pkexec").string());
    auto s = service(4242, silent);
    auto answered = std::make_shared<std::promise<ServiceActionResult>>();
    s->enablePreLoginUnlock(storeFor(4242), loginItems,
                            [answered](ServiceActionResult r) { answered->set_value(r); });
    ASSERT_TRUE(waitUntil([&] { return pidIn(kept) > 0; }, std::chrono::seconds(int(guard))));

    // What quitting does: the coordinator ends the prompts, then the services are let go.
    silent->endPrompts();
    auto gone = std::async(std::launch::async, [&s] { s.reset(); });
    ASSERT_EQ(gone.wait_for(std::chrono::seconds(int(guard))), std::future_status::ready);
    auto answer = answered->get_future();
    ASSERT_EQ(answer.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(answer.get(), (ServiceActionResult{false, "cancelled", std::nullopt}));
    EXPECT_TRUE(waitUntil([&] { return processEnded(pidIn(kept)); }, std::chrono::seconds(int(guard))));
    for (const auto& absent : {paths.unit, paths.agentCopy, paths.usersRoot})
        EXPECT_FALSE(fs::exists(absent)) << absent;
}

// Only LightDM's greeter runs the hook that starts the agent: anywhere else enabling is refused before
// the authorisation tool is asked, installs nothing, and the status says what was found.
TEST_F(PreLoginScriptsTest, OnlyLightDMsLoginScreenIsServed) {
    struct Case {
        const char* name;
        std::optional<std::string> unit;  // the alias's link; none: no alias
        std::string found;                // what the status names
        std::string said;                 // a part of the service's text
    };
    const Case cases[] = {
        {"LightDM", "lightdm.service", "lightdm.service", ""},
        {"GDM", "gdm3.service", "gdm3.service", "gdm3.service"},
        {"SDDM", "sddm.service", "sddm.service", "sddm.service"},
        {"no display manager", std::nullopt, "", "display-manager.service"},
    };
    const auto counted = dir.path() / "tool-calls";
    writeWithMode(dir.path() / "counting-pkexec",
                  "#!/bin/sh\necho asked >> " + shellWord(counted.string()) + "\nexec " +
                      shellWord((dir.path() / "pkexec").string()) + " \"$@\"\n",
                  0755);
    auto counting =
        std::make_shared<platform::PkexecPrivilegedRunner>((dir.path() / "counting-pkexec").string());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(root);
        fs::remove(counted);
        loginItems->enabled = false;
        if (c.unit) layDisplayManager(paths, *c.unit);
        auto s = service(4242, counting);
        const bool lightDM = c.unit == "lightdm.service";
        const auto before = s->currentStatus(false);
        EXPECT_EQ(before.unsupportedDisplayManager, !lightDM);
        EXPECT_EQ(before.displayManager, c.found);

        const auto result = enable(*s, 4242);
        if (lightDM) {
            EXPECT_EQ(result, (ServiceActionResult{true, "enabled", std::nullopt}));
            EXPECT_TRUE(fs::exists(counted));
            continue;
        }
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.message, SystemPreLoginService::unsupportedDisplayManagerWord);
        ASSERT_TRUE(result.error);
        EXPECT_NE(result.error->find("LightDM"), std::string::npos) << *result.error;
        EXPECT_NE(result.error->find(c.said), std::string::npos) << *result.error;
        // No password was asked and nothing was installed.
        EXPECT_FALSE(fs::exists(counted));
        for (const auto& absent : {paths.unit, paths.agentCopy, paths.hook, paths.dropIn, paths.usersRoot})
            EXPECT_FALSE(fs::exists(absent)) << absent;
        EXPECT_FALSE(loginItems->enabled);
    }
}

}  // namespace
}  // namespace tavlin
