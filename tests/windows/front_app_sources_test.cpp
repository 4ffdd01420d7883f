#include "TavlinMac/windows/front_app_sources.h"

#include <gtest/gtest.h>

#include "tests/support/fake_workspace.h"

namespace tavlin {
namespace {

const RunningApplication editor{"org.example.Editor", "Editor", 101, true};
const RunningApplication viewer{"org.example.Viewer", "Viewer", 202, true};

TEST(WorkspaceFrontAppEventsTest, AMomentWithoutAnActiveWindowKeepsTheLastApplicationWhileItHasWindows) {
    auto workspace = std::make_shared<FakeWorkspace>(editor);
    workspace->setRunning({editor, viewer});
    WorkspaceFrontAppEvents events(workspace);
    std::vector<std::optional<RunningApplication>> reported;
    const uint64_t id =
        events.observeActivation([&](std::optional<RunningApplication> app) { reported.push_back(app); });
    ASSERT_NE(id, 0u);

    workspace->notifyActivation();
    workspace->setFrontmost(std::nullopt);
    workspace->notifyActivation();  // focus in flight: not news
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], editor);
    EXPECT_EQ(events.frontmostApplication(), editor);

    workspace->setFrontmost(viewer);
    workspace->notifyActivation();
    ASSERT_EQ(reported.size(), 2u);
    EXPECT_EQ(reported[1], viewer);

    // Once the remembered application owns no window any more, nothing is in front.
    workspace->setFrontmost(std::nullopt);
    workspace->setRunning({editor});
    EXPECT_EQ(events.frontmostApplication(), std::nullopt);

    events.removeObserver(id);
    workspace->setFrontmost(editor);
    workspace->notifyActivation();
    EXPECT_EQ(reported.size(), 2u);
}

TEST(WorkspaceFrontAppEventsTest, DesktopSwitchesArePassedOn) {
    auto workspace = std::make_shared<FakeWorkspace>(editor);
    WorkspaceFrontAppEvents events(workspace);
    int switches = 0;
    const uint64_t id = events.observeSpaceChange([&] { ++switches; });
    workspace->notifySpaceChange();
    events.removeObserver(id);
    workspace->notifySpaceChange();
    EXPECT_EQ(switches, 1);
}

}  // namespace
}  // namespace tavlin
