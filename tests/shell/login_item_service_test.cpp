// Launching at login: the service over the XDG autostart entry, and its texts over a scripted system.
#include <gtest/gtest.h>

#include "TavlinMac/shell/login_item_service.h"
#include "kit/track_config.h"
#include "platform/posix/xdg_autostart_login_items.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {
namespace {

struct AutostartRig {
    TempDir dir;
    std::shared_ptr<XdgAutostartLoginItems> items = std::make_shared<XdgAutostartLoginItems>(
        dir.path() / "config", "com.oxenfold.tavlin.mac", dir.path() / "My Apps" / "Tavlin Host", "Tavlin");
    SystemLoginItemService service{items};
    std::filesystem::path entry = dir.path() / "config" / "autostart" / "com.oxenfold.tavlin.mac.desktop";
};

TEST(LoginItemService, EnablingWritesTheEntryOnceAndDisablingRemovesIt) {
    AutostartRig rig;
    EXPECT_EQ(rig.service.status(), 0);
    EXPECT_EQ(rig.service.setEnabledReturningMessage(true), std::nullopt);
    EXPECT_EQ(rig.service.status(), 1);
    const std::string text = readTextFile(rig.entry);
    EXPECT_NE(text.find("[Desktop Entry]\n"), std::string::npos) << text;
    EXPECT_NE(
        text.find("\nExec=\"" + (rig.dir.path() / "My Apps" / "Tavlin Host").string() + "\" --background\n"),
        std::string::npos)
        << text;

    // Already enabled: the entry is left exactly as it is.
    const std::string edited = "[Desktop Entry]\nType=Application\nName=Edited\nExec=true\n";
    writeTextFile(rig.entry, edited);
    EXPECT_EQ(rig.service.setEnabledReturningMessage(true), std::nullopt);
    EXPECT_EQ(readTextFile(rig.entry), edited);

    EXPECT_EQ(rig.service.setEnabledReturningMessage(false), std::nullopt);
    EXPECT_FALSE(std::filesystem::exists(rig.entry));
    EXPECT_EQ(rig.service.status(), 0);
    EXPECT_EQ(rig.service.setEnabledReturningMessage(false), std::nullopt);
    // Only the entry itself was ever written there.
    EXPECT_TRUE(std::filesystem::is_empty(rig.entry.parent_path()));
}

TEST(LoginItemService, AnEntryTheDesktopSkipsCountsAsOffAndIsRewritten) {
    for (const std::string line : {"Hidden=true", "X-GNOME-Autostart-enabled=false"}) {
        AutostartRig rig;
        writeTextFile(rig.entry, "[Desktop Entry]\nType=Application\nExec=true\n" + line + "\n");
        EXPECT_EQ(rig.service.status(), 0) << line;
        EXPECT_EQ(rig.service.setEnabledReturningMessage(true), std::nullopt);
        EXPECT_EQ(rig.service.status(), 1) << line;
        EXPECT_EQ(readTextFile(rig.entry).find(line), std::string::npos);
    }
}

TEST(LoginItemService, AFailedWriteSaysSoAndWhy) {
    AutostartRig rig;
    // The autostart folder cannot be made: a file stands in its place.
    writeTextFile(rig.entry.parent_path(), "not a folder");
    const auto failure = rig.service.setEnabledReturningFailure(true);
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->message, LoginItemError::writeFailedWord);
    // The reason is the system's own, which the desktop puts into its text: no path, no sentence of
    // ours (where it happened goes to the log).
    ASSERT_TRUE(failure->detail);
    EXPECT_FALSE(failure->detail->empty());
    EXPECT_EQ(failure->detail->find(rig.dir.path().string()), std::string::npos) << *failure->detail;
    EXPECT_EQ(failure->detail->find("cannot"), std::string::npos) << *failure->detail;
    ASSERT_TRUE(failure->error);
    EXPECT_EQ(failure->error->rfind("无法写入", 0), 0u) << *failure->error;
    EXPECT_NE(failure->error->find(*failure->detail), std::string::npos);
    EXPECT_EQ(rig.service.setEnabledReturningMessage(true), failure->error);
    EXPECT_EQ(rig.service.status(), 0);
}

// A system whose answers the test scripts.
class ScriptedLoginItems final : public LoginItems {
  public:
    int status() override { return now; }
    std::optional<std::string> registerMainApp() override {
        ++registers;
        now = afterRegister;
        return registerError;
    }
    std::optional<std::string> unregisterMainApp() override {
        ++unregisters;
        now = afterUnregister;
        return unregisterError;
    }

    int now = 0;
    int afterRegister = 1;
    int afterUnregister = 0;
    std::optional<std::string> registerError;
    std::optional<std::string> unregisterError;
    int registers = 0;
    int unregisters = 0;
};

TEST(LoginItemService, WordsAndTextsForEveryAnswerOfTheSystem) {
    const std::string name = TLTrackConfig::current().displayNameZh;
    const std::string approval =
        name + "的自动启动项已添加，但桌面没有启用它。请在桌面的自动启动设置中允许" + name + "。";
    using R = ServiceActionResult;
    struct Case {
        const char* name;
        bool enable;
        int before;
        int after;
        std::optional<std::string> systemError;
        std::optional<R> failure;
        int calls;
    };
    const Case cases[] = {
        {"enable when enabled", true, 1, 1, std::nullopt, std::nullopt, 0},
        {"enable", true, 0, 1, std::nullopt, std::nullopt, 1},
        {"enable waits for approval", true, 0, 2, std::nullopt,
         R{false, "autostart_requires_approval", approval}, 1},
        {"enable fails, approval pending", true, 3, 2, std::string("denied"),
         R{false, "autostart_requires_approval", approval}, 1},
        {"enable refused", true, 0, 0, std::string("Operation not permitted"),
         R{false, "autostart_write_failed", "无法写入" + name + "的自动启动项：Operation not permitted",
           std::string("Operation not permitted")},
         1},
        {"disable when not registered", false, 0, 0, std::nullopt, std::nullopt, 0},
        {"disable", false, 1, 0, std::nullopt, std::nullopt, 1},
        {"disable fails but is gone", false, 1, 0, std::string("busy"), std::nullopt, 1},
        {"disable fails", false, 1, 1, std::string("busy"),
         R{false, "autostart_remove_failed", "无法移除" + name + "的自动启动项：busy", std::string("busy")},
         1},
    };
    for (const auto& test : cases) {
        auto system = std::make_shared<ScriptedLoginItems>();
        system->now = test.before;
        system->afterRegister = system->afterUnregister = test.after;
        system->registerError = system->unregisterError = test.systemError;
        SystemLoginItemService service(system);
        EXPECT_EQ(service.setEnabledReturningFailure(test.enable), test.failure) << test.name;
        EXPECT_EQ(system->registers + system->unregisters, test.calls) << test.name;
        // No text sends anyone to a place that is not here.
        if (!test.failure) continue;
        for (const char* elsewhere : {"/Applications", "系统设置", "登录项", "签名"})
            EXPECT_EQ(test.failure->error->find(elsewhere), std::string::npos) << test.name << " " << elsewhere;
    }
}

}  // namespace
}  // namespace tavlin
