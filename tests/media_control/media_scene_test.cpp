#include <gtest/gtest.h>

#include "TavlinMac/media_control/media_scene.h"
#include "tests/support/ax_tree_builder.h"
#include "tests/support/fake_workspace.h"

namespace tavlin {
namespace {

constexpr int32_t appPID = 77;
constexpr int32_t ownPID = 5;

const MediaSceneStatus none{false, false, -1.0f};
const MediaSceneStatus player{true, true, -1.0f};

TEST(MediaScene, PlayerAppsByIdentifierAndName) {
    struct Case {
        const char* id;
        const char* name;
        bool player;
    } cases[] = {
        {"org.videolan.vlc", "", true},
        {" COM.Apple.QuickTimePlayerX\n", "x", true},
        {"com.bilibili.app", "whatever", true},
        {"io.mpv", "", true},
        {"vlc.desktop", "VLC media player", true},
        {"org.gnome.Totem", "Videos", true},
        {"io.github.celluloid_player.Celluloid", "Celluloid", true},
        {"org.gnome.Nautilus", "Files", false},
        {"com.apple.dt.xcode", "vlc helper", false},
        {"any", "Music", true},
        {"any", "my music", false},
        {"spotify.desktop", "Spotify", true},
        {"chromium.desktop", "Chromium", false},
        {"", "哔哩哔哩", true},
    };
    for (const Case& c : cases) EXPECT_EQ(isMediaPlayerApp(c.id, c.name), c.player) << c.id << " " << c.name;
}

TEST(MediaScene, VideoTitles) {
    struct Case {
        const char* title;
        bool video;
    } cases[] = {
        {"Cats - YouTube", true},
        {"Show S01E02 - Site", true},
        {"某剧 第 12 集", true},
        {"Max | Home", true},
        {"  ", false},
        {"Inbox (3)", false},
        {"s01e02x", false},
        {"Netflix", true},
    };
    for (const Case& c : cases) EXPECT_EQ(titleLooksLikeVideo(c.title), c.video) << c.title;
}

struct SceneTest : ::testing::Test {
    // The application's focused window, and a timeline in it when asked.
    void addWindow(Rect frame, std::optional<bool> fullScreen, bool timeline, bool position = true) {
        std::map<std::string, AccessibilityValue> attributes{{"AXRole", std::string("AXWindow")}};
        if (fullScreen) attributes["AXFullScreen"] = *fullScreen;
        AXSpec w{withFrame(attributes, frame), {}, {}};
        if (timeline) {
            std::map<std::string, AccessibilityValue> bar{{"AXRole", std::string("AXSlider")},
                                                          {"AXDescription", std::string("playback")}};
            if (position) {
                bar["AXMinValue"] = 0.0;
                bar["AXMaxValue"] = 100.0;
                bar["AXValue"] = 40.0;
            }
            w.children.push_back(
                {withFrame(bar, {frame.x + 50, frame.maxY() - 40, frame.width - 100, 16}), {}, {}});
        }
        const AccessibilityElement app =
            buildAXTree(*ax, appPID, {{{"AXRole", std::string("AXApplication")}}, {}, {}});
        ax->putAttribute(app, "AXFocusedWindow", buildAXTree(*ax, appPID, w));
    }
    MediaSceneDetector detector() {
        return MediaSceneDetector({ax, workspace, clock, [this](int32_t) { return audio; }, ownPID});
    }
    FrontAppSnapshot app(const char* id, const char* title = "") { return {id, "App", appPID, title}; }

    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    bool audio = false;
};

TEST_F(SceneTest, BrowsersDecideByTitleAudioFullScreenAndTimeline) {
    struct Case {
        std::optional<bool> fullScreen;
        bool audio;
        bool timeline;
        MediaSceneStatus status;
    } cases[] = {
        {true, true, false, player},
        {false, false, true, none},
        {std::nullopt, false, true, none},
        {true, false, true, {true, true, 0.4f}},
        {false, true, true, {true, true, 0.4f}},
        {false, true, false, none},
    };
    for (const Case& c : cases) {
        ax = std::make_shared<FakeAccessibility>();
        addWindow({0, 0, 1200, 800}, c.fullScreen, c.timeline);
        audio = c.audio;
        EXPECT_EQ(detector().computeMediaScene(appPID, "Chromium.desktop", "Chromium", "Page"), c.status);
    }
    // The title alone decides first, before any tree work.
    ax = std::make_shared<FakeAccessibility>();
    EXPECT_EQ(detector().computeMediaScene(appPID, "org.mozilla.firefox", "Firefox", "Show S01E02"), player);
    EXPECT_EQ(ax->messageCount(), 0);
}

TEST_F(SceneTest, OtherAppsNeedAVideoTitleAndATimeline) {
    addWindow({0, 0, 1200, 800}, std::nullopt, true, false);
    EXPECT_EQ(detector().computeMediaScene(appPID, "org.gnome.Photos", "Photos", "clip.MKV"),
              (MediaSceneStatus{true, false, -1.0f}));
    EXPECT_EQ(detector().computeMediaScene(appPID, "org.gnome.Photos", "Photos", "holiday.jpg"), none);
    ax->setTrusted(false);
    EXPECT_EQ(detector().computeMediaScene(appPID, "com.apple.photos", "Photos", ""), none);
    // A media player needs no tree at all.
    EXPECT_EQ(detector().computeMediaScene(appPID, "org.videolan.vlc", "VLC", ""), player);
}

TEST_F(SceneTest, SmallWindowsAreNoMediaWindows) {
    addWindow({0, 0, 120, 800}, std::nullopt, false);
    EXPECT_FALSE(detector().mediaWindow(appPID));
    EXPECT_FALSE(detector().mediaWindow(ownPID));
    ax = std::make_shared<FakeAccessibility>();
    addWindow({10, 10, 121, 101}, std::nullopt, false);
    EXPECT_EQ(detector().mediaWindow(appPID)->frame, (Rect{10, 10, 121, 101}));
}

TEST_F(SceneTest, StatusIsCachedFor650msPerProcessAndTitle) {
    addWindow({0, 0, 1200, 800}, false, true);
    audio = true;
    MediaSceneDetector d = detector();
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Page"), false), (MediaSceneStatus{true, true, 0.4f}));
    const int messages = ax->messageCount();
    clock->advance(0.649);
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Page"), false), (MediaSceneStatus{true, true, 0.4f}));
    EXPECT_EQ(ax->messageCount(), messages);
    audio = false;
    // A new title, a forced refresh or an old entry recompute.
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Other"), false), none);
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Page"), true), none);
    audio = true;
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Page"), false), none);
    clock->advance(0.65);
    EXPECT_EQ(d.mediaSceneStatus(app("chromium", "Page"), false), (MediaSceneStatus{true, true, 0.4f}));
}

TEST_F(SceneTest, WithoutASnapshotTheFrontApplicationIsAskedAndItsTitleIsEmpty) {
    workspace->setFrontmost(RunningApplication{"org.videolan.vlc", "VLC", appPID, true});
    EXPECT_EQ(detector().mediaSceneStatus(FrontAppSnapshot{"x", "y", 0, "Show S01E02"}, false), player);
    workspace->setFrontmost(RunningApplication{"chromium", "Chromium", appPID, true});
    EXPECT_EQ(detector().mediaSceneStatus(std::nullopt, false), none);
    workspace->setFrontmost(std::nullopt);
    EXPECT_EQ(detector().mediaSceneStatus(std::nullopt, true), none);
    EXPECT_EQ(detector().mediaSceneStatus(FrontAppSnapshot{"org.videolan.vlc", "VLC", ownPID, ""}, true),
              none);
}

}  // namespace
}  // namespace tavlin
