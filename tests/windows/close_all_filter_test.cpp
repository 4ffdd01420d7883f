#include "TavlinMac/windows/close_all_filter.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

constexpr int32_t ownPID = 4242;
const std::vector<Rect> displays = {{0, 0, 1440, 900}};

VisibleCGWindowSnapshot listed(int32_t pid, const std::string& owner, Rect rect, const std::string& name = "") {
    VisibleCGWindowSnapshot w;
    w.windowNumber = pid * 10;
    w.pid = pid;
    w.ownerName = owner;
    w.name = name;
    w.layer = 0;
    w.rect = rect;
    return w;
}

TEST(CloseAllFilter, CandidatesLeaveSystemOwnTinyAndOffscreenWindows) {
    std::vector<VisibleCGWindowSnapshot> windows = {
        listed(100, "Editor", {100, 100, 800, 600}),
        listed(ownPID, "Tavlin", {100, 100, 800, 600}),
        listed(101, "Dock", {0, 800, 1440, 100}),
        listed(102, " Spotlight\n", {300, 200, 600, 400}),
        listed(103, "Tiny", {300, 200, 150, 400}),
        listed(104, "Away", {1400, 860, 800, 600}),  // under 15 % on the display
        listed(105, "Browser", {200, 150, 900, 700}),
    };
    windows.push_back(listed(106, "Layered", {200, 150, 900, 700}));
    windows.back().layer = 3;
    windows.push_back(listed(107, "Faded", {200, 150, 900, 700}));
    windows.back().alpha = 0;

    std::vector<int32_t> pids;
    for (const auto& c : closeAllCandidates(windows, displays, false, ownPID)) pids.push_back(c.pid);
    EXPECT_EQ(pids, (std::vector<int32_t>{100, 105}));
}

TEST(CloseAllFilter, SmallWindowsByAStageIconOrAnEdgeAreStripThumbnails) {
    const std::vector<Rect> icon = {{10, 300, 64, 64}};
    struct Case {
        const char* name;
        Rect window;
        std::vector<Rect> icons;
        bool stage;
        bool strip;
    };
    const Case cases[] = {
        {"beside the icon at the left edge", {20, 250, 200, 150}, icon, true, true},
        {"same window mid-screen", {600, 350, 200, 150}, icon, true, false},
        {"no stage: never a thumbnail", {20, 250, 200, 150}, {}, false, false},
        {"small and hugging the right edge", {1250, 400, 180, 150}, {}, true, true},
        {"mostly off every display", {1400, 890, 400, 400}, {}, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(looksLikeStageStripOrOffscreen(c.window, displays, c.icons, c.stage), c.strip) << c.name;
    }
}

TEST(CloseAllFilter, IgnoreSetsCompareOwnersExactlyAndIdentifiersLoosely) {
    EXPECT_TRUE(isIgnoredOwnerName("  Dock "));
    EXPECT_FALSE(isIgnoredOwnerName("dock"));
    EXPECT_FALSE(isIgnoredOwnerName("   "));
    EXPECT_TRUE(isIgnoredBundleID("COM.APPLE.Dock", ""));
    EXPECT_TRUE(isIgnoredBundleID("com.apple.wallpaper.anything", ""));
    EXPECT_TRUE(isIgnoredBundleID("org.example.Tavlin", "org.example.tavlin"));
    EXPECT_FALSE(isIgnoredBundleID("org.gnome.gedit", "org.example.tavlin"));
    // Linux desktops and desktop widgets that show as ordinary windows, by id and by name.
    EXPECT_TRUE(isIgnoredBundleID("Conky", ""));
    EXPECT_TRUE(isIgnoredBundleID("xfdesktop", ""));
    EXPECT_TRUE(isIgnoredOwnerName("Xfdesktop"));
    EXPECT_FALSE(isIgnoredBundleID("org.gnome.Nautilus", ""));
    EXPECT_FALSE(isIgnoredBundleID("", ""));
}

CloseableAXWindowSnapshot axWindow(int index, int32_t pid, Rect frame, const std::string& title) {
    CloseableAXWindowSnapshot s;
    s.index = index;
    s.pid = pid;
    s.bundleID = "org.example.editor";
    s.appName = "Editor";
    s.isRegularApp = true;
    s.role = "AXWindow";
    s.subrole = "AXStandardWindow";
    s.title = title;
    s.frame = frame;
    s.hasCloseButton = true;
    s.isCloseButtonEnabled = true;
    return s;
}

TEST(CloseAllFilter, MatchingTakesEachAccessibilityWindowOnceTitlesBreakTies) {
    const Rect frame{100, 100, 800, 600};
    const std::vector<VisibleCGWindowSnapshot> candidates = {listed(100, "Editor", frame, "b.txt"),
                                                             listed(100, "Editor", frame, "a.txt")};
    auto disabled = axWindow(3, 100, frame, "b.txt");
    disabled.isCloseButtonEnabled = false;
    auto panel = axWindow(4, 100, frame, "a.txt");
    panel.subrole = "AXFloatingWindow";
    const std::map<int32_t, std::vector<CloseableAXWindowSnapshot>> byPID = {
        {100,
         {axWindow(0, 100, frame, "a.txt"), axWindow(1, 100, frame, "b.txt"), disabled, panel,
          axWindow(5, 100, {100, 100, 500, 600}, "b.txt")}}};

    std::vector<int> indices;
    for (const auto& m : matchCloseableAXWindows(candidates, byPID, ownPID, "")) indices.push_back(m.index);
    EXPECT_EQ(indices, (std::vector<int>{1, 0}));

    // Without titles the geometry decides, and a window already taken is not taken again.
    const std::vector<VisibleCGWindowSnapshot> untitled = {listed(100, "Editor", frame),
                                                           listed(100, "Editor", frame)};
    indices.clear();
    for (const auto& m : matchCloseableAXWindows(untitled, byPID, ownPID, "")) indices.push_back(m.index);
    EXPECT_EQ(indices, (std::vector<int>{0, 1}));
}

}  // namespace
}  // namespace tavlin
