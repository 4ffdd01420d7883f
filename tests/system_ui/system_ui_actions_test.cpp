#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <thread>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/command_route.h"
#include "TavlinMac/api/command_values.h"
#include "TavlinMac/system_ui/system_ui_actions.h"
#include "tests/system_ui/system_ui_rig.h"

namespace tavlin {
namespace {

// The answers on a desktop without the system's own panels, launchers or shortcuts, as the routes
// see them: `did` becomes the message, and nothing is posted.
TEST(SystemUiActions, TheDesktopsAnswersPostNoKeys) {
    SystemUiRig rig;
    rig.deps.preferences = std::make_shared<DesktopSystemPreferences>();
    rig.deps.applicationFolders = {"/usr/share/applications"};
    auto main = std::make_shared<MainThreadLoop>();
    rig.deps.mainThread = main;
    std::thread loop([&] { main->run(); });
    SystemUiActions actions(rig.deps);

    const SystemActionOutcome missionControl{false, "open", "调度中心未弹出"};
    EXPECT_EQ(actions.missionControl(), missionControl);
    EXPECT_EQ(actions.appExpose(), (SystemActionOutcome{false, "open", "unsupported"}));
    EXPECT_EQ(actions.toggleStageManager(), std::nullopt);
    EXPECT_EQ(actions.openSiri(), (SystemActionOutcome{false, "siri", "未找到系统 Siri 应用"}));
    EXPECT_EQ(actions.controlCenter(), (SystemActionOutcome{false, std::nullopt, "cc-icon-not-found"}));
    EXPECT_EQ(actions.notificationCenterShow(), (SystemActionOutcome{false, std::nullopt, "clock-icon-not-found"}));
    EXPECT_EQ(actions.notificationCenterHide(), (SystemActionOutcome{true, "notif-none", std::nullopt}));
    EXPECT_EQ(actions.openApps(), (SystemActionOutcome{true, "apps", std::nullopt}));
    EXPECT_EQ(rig.workspace->openedLocations(), std::vector<std::filesystem::path>{"/usr/share/applications"});
    EXPECT_EQ(actions.missionControlOverlayState(), 0);
    // Window actions stay with the stand-in.
    EXPECT_EQ(actions.windowTile("left"), SystemActionOutcome::unsupported());

    main->stop();
    loop.join();
    EXPECT_TRUE(rig.keys->lines().empty());
    EXPECT_TRUE(rig.poster->lines().empty());
}

// The reply of one command word through the command route, over the system actions of the rig.
nlohmann::json commandReply(SystemUiRig& rig, QueryItems query) {
    CommandContext context;
    context.systemInterface = std::make_shared<SystemUiActions>(rig.deps);
    context.bridges = makeStandInMediaBridges(nullptr);
    HttpRouteRequest request;
    request.head.method = "GET";
    request.head.queryItems = std::move(query);
    std::optional<HTTPResponse> answer;
    handleCommand(context, request, HttpResponder([&](HTTPResponse r) { answer = std::move(r); }));
    if (!answer) return nullptr;
    EXPECT_EQ(answer->statusCode, 200);
    return nlohmann::json::parse(answer->body.begin(), answer->body.end(), nullptr, false);
}

// The space and switcher words answer success only for work that was queued.
TEST(SystemUiActions, SpaceAndSwitcherWordsTellWhyNothingMoves) {
    const auto failed = [](const char* error) { return nlohmann::json{{"ok", false}, {"error", error}}; };
    const nlohmann::json ok{{"ok", true}};
    struct Case {
        const char* name;
        std::function<void(SystemUiRig&)> setUp;
        QueryItems query;
        nlohmann::json reply;
    } cases[] = {
        {"a desktop to the right", [](SystemUiRig&) {}, {{"c", "space"}}, ok},
        {"no desktops", [](SystemUiRig& r) { r.windows->setDesktops(std::nullopt, std::nullopt); },
         {{"c", "space"}}, failed("no-desktops")},
        {"past the last desktop", [](SystemUiRig&) {}, {{"c", "space"}, {"n", "3"}}, failed("no-desktop-there")},
        {"before the first desktop", [](SystemUiRig& r) { r.windows->setDesktops(4, 0); },
         {{"c", "space"}, {"dir", "-1"}}, failed("no-desktop-there")},
        {"the wire name too", [](SystemUiRig& r) { r.windows->setDesktops(4, 0); }, {{"c", "space_left"}},
         failed("no-desktop-there")},
        {"no window manager", [](SystemUiRig& r) { r.windows->setAvailable(false); }, {{"c", "space"}},
         failed("unavailable")},
        {"switcher", [](SystemUiRig&) {}, {{"c", "alttab"}}, ok},
        {"switcher without an engine", [](SystemUiRig& r) { r.keys->engineGone.withLock([](bool& g) { g = true; }); },
         {{"c", "alttab"}, {"dir", "-1"}}, failed("unavailable")},
        {"switcher without keys", [](SystemUiRig& r) { r.deps.keys = nullptr; }, {{"c", "alttab"}},
         failed("unavailable")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SystemUiRig rig;
        rig.preferences->setSystemShortcuts(false);
        rig.windows->setDesktops(4, 2);
        c.setUp(rig);
        EXPECT_EQ(commandReply(rig, c.query), c.reply);
    }
}

}  // namespace
}  // namespace tavlin
