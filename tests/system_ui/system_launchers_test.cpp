#include <gtest/gtest.h>

#include <set>

#include "TavlinMac/system_ui/system_launchers.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

TEST(SystemLaunchers, StageManagerTogglesThePreferenceAndAnnouncesOnlyAStoredChange) {
    struct Case {
        std::optional<PreferenceValue> stored;
        bool synchronizes;
        StageManagerToggle result;
        bool announced;
    } cases[] = {
        {std::nullopt, true, {true, true}, true},
        {PreferenceValue(std::string("yes")), true, {true, true}, true},
        {PreferenceValue(true), true, {true, false}, true},
        {PreferenceValue(0.0), true, {true, true}, true},
        {PreferenceValue(false), false, {false, true}, false},
    };
    for (const Case& c : cases) {
        SystemUiRig rig;
        if (c.stored) rig.preferences->put("com.apple.WindowManager", "GloballyEnabled", *c.stored);
        rig.preferences->setSynchronizes(c.synchronizes);
        EXPECT_EQ(SystemLaunchers(rig.deps, nullptr).toggleStageManager(), c.result);
        const std::vector<std::string> lines = rig.preferences->lines();
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("SET com.apple.WindowManager GloballyEnabled ") +
                                (c.result.enabled ? "true" : "false"));
        EXPECT_EQ(lines.size() == 3, c.announced);
        if (c.announced) {
            EXPECT_EQ(lines[2], "NOTIFY com.apple.WindowManager.StageManagerChanged");
        }
    }
    // A desktop that keeps no such domain never stores it.
    SystemUiRig rig;
    rig.deps.preferences = std::make_shared<DesktopSystemPreferences>();
    EXPECT_EQ(SystemLaunchers(rig.deps, nullptr).toggleStageManager(), (StageManagerToggle{false, true}));
}

TEST(SystemLaunchers, AppsOpensTheFirstLauncherElseTheApplicationsFolder) {
    struct Case {
        std::set<std::string> present;
        std::set<std::string> refused;
        ActionResult result;
    } cases[] = {
        {{"/System/Applications/Apps.app", "/System/Applications/Launchpad.app"},
         {},
         {true, "apps", "/System/Applications/Apps.app", std::nullopt, std::nullopt}},
        {{"/System/Applications/Launchpad.app"},
         {},
         {true, "apps", "/System/Applications/Launchpad.app", std::nullopt, std::nullopt}},
        {{}, {}, {true, "apps", "/opt/a/applications", std::nullopt, std::nullopt}},
        {{}, {"/opt/a/applications"}, {true, "apps", "/usr/share/applications", std::nullopt, std::nullopt}},
        {{},
         {"/opt/a/applications", "/usr/share/applications"},
         {false, std::nullopt, std::nullopt, "无法打开应用程序文件夹", std::nullopt}},
        {{"/System/Applications/Apps.app"},
         {"/System/Applications/Apps.app"},
         {false, "apps", std::nullopt, "refused: /System/Applications/Apps.app", std::nullopt}},
    };
    for (const Case& c : cases) {
        SystemUiRig rig;
        rig.deps.fileExists = [&](const std::filesystem::path& p) { return c.present.count(p.string()) > 0; };
        rig.deps.applicationFolders = {"/opt/a/applications", "/usr/share/applications"};
        for (const std::string& r : c.refused) rig.workspace->refuseLocation(r);
        EXPECT_EQ(SystemLaunchers(rig.deps, nullptr).openApps(), c.result);
        EXPECT_TRUE(rig.keys->lines().empty());
    }
}

TEST(SystemLaunchers, SiriWithoutTheApplicationAnswersItsOwnError) {
    SystemUiRig rig;
    EXPECT_EQ(SystemLaunchers(rig.deps, nullptr).openSiri(),
              (ActionResult{false, "siri", std::nullopt, "未找到系统 Siri 应用", std::nullopt}));
    EXPECT_TRUE(rig.workspace->openedLocations().empty());
    rig.deps.fileExists = [](const std::filesystem::path& p) {
        return p == "/System/Library/CoreServices/Siri.app";
    };
    EXPECT_EQ(
        SystemLaunchers(rig.deps, nullptr).openSiri(),
        (ActionResult{true, "siri", "/System/Library/CoreServices/Siri.app", std::nullopt, std::nullopt}));
}

TEST(SystemLaunchers, SiriWindowsCountOnlyWhenTheyCanBeSeen) {
    struct Case {
        const char* owner;
        int layer;
        double alpha;
        Rect bounds;
        bool visible;
    } cases[] = {
        {"Siri", 0, 1, {0, 0, 60, 60}, true},
        {"SiriUI", 25, 0.02, {0, 0, 300, 80}, true},
        {"SiriNCService", 0, 1, {0, 0, 300, 300}, true},
        {"Siri", 0, 0.01, {0, 0, 300, 300}, false},
        {"Siri", 0, 1, {0, 0, 59, 300}, false},
        {"Siri", 0, 1, {0, 0, 300, 59.5}, false},
        {"Siri", -1, 1, {0, 0, 300, 300}, false},
        {"Finder", 0, 1, {0, 0, 900, 900}, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SystemLaunchers::isVisibleSiriWindow(c.owner, c.layer, c.alpha, c.bounds), c.visible)
            << c.owner;
        SystemUiRig rig;
        WindowInfo w = appWindow(c.owner, c.bounds, c.layer);
        w.alpha = c.alpha;
        rig.windows->setWindows({w});
        EXPECT_EQ(SystemLaunchers(rig.deps, nullptr).siriWindowsVisible(), c.visible) << c.owner;
    }
}

}  // namespace
}  // namespace tavlin
