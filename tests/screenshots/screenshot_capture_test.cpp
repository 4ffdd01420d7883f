// Capturing through the platform: the display choice, the content cache, sizes and the way taken.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TavlinMac/screenshots/display_choice.h"
#include "tests/screenshots/screenshot_rig.h"

namespace tavlin {
namespace {

ActiveDisplayInfo listed(int64_t index, uint32_t id, int x, int width, int height, bool isMain,
                         double scale) {
    ActiveDisplayInfo d;
    d.index = index;
    d.displayID = id;
    d.name = "D" + std::to_string(id);
    d.x = x;
    d.width = width;
    d.height = height;
    d.isMain = isMain;
    d.scale = scale;
    return d;
}

TEST(PickDisplayTest, ChoosesByIdThenIndexThenPointerThenTheFirst) {
    // Main at 0..1920, the other to its right at 1920..3360.
    const std::vector<ActiveDisplayInfo> two = {listed(0, 7, 0, 1920, 1080, true, 2),
                                                listed(1, 9, 1920, 1440, 900, false, 1)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* what;
        int64_t screenIndex;
        bool followCursor;
        std::optional<uint32_t> displayID;
        std::optional<Point> cursor;
        DisplayChoice expected;
    } cases[] = {
        {"listed id wins over the pointer", -1, true, 9, Point{10, 10}, {9, 1, 1}},
        {"unlisted id: the pointer is not followed", -1, true, 5, Point{2000, 10}, {7, 0, 2}},
        {"unlisted id, then the index", 1, false, 5, std::nullopt, {9, 1, 1}},
        {"index beyond the list", 5, false, std::nullopt, std::nullopt, {7, 0, 2}},
        {"negative index", -1, false, std::nullopt, std::nullopt, {7, 0, 2}},
        {"pointer inside the second", 0, true, std::nullopt, Point{1920, 500}, {9, 1, 1}},
        {"pointer on the right edge of the rightmost", 0, true, std::nullopt, Point{3360, 900}, {9, 1, 1}},
        {"pointer outside every display", 0, true, std::nullopt, Point{5000, 5000}, {7, 0, 2}},
        {"no pointer position", 1, true, std::nullopt, std::nullopt, {7, 0, 2}},
        {"a pointer that is not a number", 1, true, std::nullopt, Point{nan, 3}, {7, 0, 2}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pickDisplay(two, c.screenIndex, c.followCursor, c.displayID, c.cursor, 77), c.expected)
            << c.what;
    }
    EXPECT_EQ(pickDisplay({}, 0, true, 3, Point{1, 1}, 77), (DisplayChoice{77, 0, 2.0}));
}

TEST(CaptureSizeTest, TheScaleRuleAndTheNativeCap) {
    struct Case {
        int width, height;
        double scale;
        DisplayModeSizes modes;
        PixelSize expected;
    } cases[] = {
        {1512, 982, 1.0, {}, {1512, 982}},
        {1512, 982, 2.0, {PixelSize{3024, 1964}, PixelSize{3024, 1964}}, {3024, 1964}},
        // A scaled mode larger than the panel: 3600 × 2338 reduced by 0.84.
        {1800, 1169, 2.0, {PixelSize{3024, 1964}, std::nullopt}, {3024, 1964}},
        // A portrait display whose native mode is listed in landscape.
        {1169, 1800, 2.0, {PixelSize{3024, 1964}, std::nullopt}, {1964, 3024}},
        // Scales outside 0.5...4 count as 2.
        {100, 50, 0.4, {}, {200, 100}},
        {100, 50, 5, {}, {200, 100}},
        {100, 50, std::nan(""), {}, {200, 100}},
        // The current mode caps a larger native one, turned to match.
        {1000, 1000, 4.0, {PixelSize{4000, 3000}, PixelSize{1200, 1600}}, {1200, 1200}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(captureTargetSize(c.width, c.height, c.scale, nativePixelSize(c.modes)), c.expected)
            << c.width << "x" << c.height << " at " << c.scale;
    }
}

class ScreenshotCaptureTest : public ::testing::Test {
  protected:
    ScreenshotRig rig;

    std::vector<std::string> captureCalls() {
        std::vector<std::string> out;
        for (const std::string& line : rig.platform->calls())
            if (line.rfind("modes", 0) != 0) out.push_back(line);
        return out;
    }
};

TEST_F(ScreenshotCaptureTest, ContentIsReusedForThreeSecondsAndTheCaptureIsCapped) {
    rig.platform->setModes(1, {PixelSize{3024, 1964}, PixelSize{3024, 1964}});
    ASSERT_TRUE(std::holds_alternative<StoredShot>(rig.service->captureDisplay(1, 0, 2.0)));
    rig.clock->advance(1);
    ASSERT_TRUE(std::holds_alternative<StoredShot>(rig.service->captureDisplay(1, 0, 2.0)));
    rig.clock->advance(2);  // 3 s after the fetch
    ASSERT_TRUE(std::holds_alternative<StoredShot>(rig.service->captureDisplay(1, 0, 2.0)));
    EXPECT_EQ(captureCalls(),
              (std::vector<std::string>{"content on-screen", "capture 1 3024x1964 excluding 4242",
                                        "capture 1 3024x1964 excluding 4242", "content on-screen",
                                        "capture 1 3024x1964 excluding 4242"}));
    rig.service->invalidateDisplayCache();
    rig.platform->clearCalls();
    rig.service->captureDisplay(1, 0, 1.0);
    EXPECT_EQ(captureCalls().front(), "content on-screen");
}

TEST_F(ScreenshotCaptureTest, OnlyAFailureAfterCachedContentIsRetried) {
    // Fresh content: the failure stands.
    rig.platform->failNextCapture("stream refused");
    auto outcome = rig.service->captureDisplay(1, 0, 1.0);
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(outcome));
    EXPECT_EQ(std::get<ScreenCaptureError>(outcome).description(), "截屏失败：stream refused");
    EXPECT_EQ(captureCalls(),
              (std::vector<std::string>{"content on-screen", "capture 1 1512x982 excluding 4242"}));

    // Cached content: emptied, fetched again, one more try.
    rig.platform->clearCalls();
    rig.platform->failNextCapture("stale display");
    outcome = rig.service->captureDisplay(1, 3, 1.0);
    ASSERT_TRUE(std::holds_alternative<StoredShot>(outcome));
    EXPECT_EQ(std::get<StoredShot>(outcome).screenIndex, 3);
    EXPECT_EQ(captureCalls(),
              (std::vector<std::string>{"capture 1 1512x982 excluding 4242", "content on-screen",
                                        "capture 1 1512x982 excluding 4242"}));
}

TEST_F(ScreenshotCaptureTest, WithoutThisProgramInTheContentNothingIsExcludedOrCached) {
    rig.platform->setContent({{{1, 1512, 982}}, {}}, {{{1, 1512, 982}}, {ScreenshotRig::selfPID}});
    rig.service->captureDisplay(1, 0, 1.0);
    rig.service->captureDisplay(1, 0, 1.0);
    // Found among the hidden windows: excluded, and cached.
    EXPECT_EQ(captureCalls(), (std::vector<std::string>{"content on-screen", "content all",
                                                        "capture 1 1512x982 excluding 4242",
                                                        "capture 1 1512x982 excluding 4242"}));
    rig.platform->clearCalls();
    rig.service->invalidateDisplayCache();
    rig.platform->setContent({{{1, 1512, 982}}, {}});
    rig.service->captureDisplay(1, 0, 1.0);
    EXPECT_EQ(captureCalls(),
              (std::vector<std::string>{"content on-screen", "content all", "content on-screen",
                                        "content all", "capture 1 1512x982"}));
}

TEST_F(ScreenshotCaptureTest, AMissingDisplayIsTakenAsTheFirstAndTheShotSaysSo) {
    rig.displays->setDisplays({makeDisplay(1, {0, 0, 1512, 982}, true), makeDisplay(2, {1512, 0, 800, 600})});
    const auto displays = rig.service->activeDisplays();
    // Display 2 went away between the choice and the content.
    const auto outcome = rig.service->captureDisplay(2, 1, 1.0, displays);
    ASSERT_TRUE(std::holds_alternative<StoredShot>(outcome));
    EXPECT_EQ(std::get<StoredShot>(outcome).screenIndex, 0);
    EXPECT_EQ(std::get<StoredShot>(outcome).width, 1512);

    rig.platform->setContent({{}, {ScreenshotRig::selfPID}});
    rig.service->invalidateDisplayCache();
    const auto none = rig.service->captureDisplay(1, 0, 1.0);
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(none));
    EXPECT_EQ(std::get<ScreenCaptureError>(none).description(), "截屏失败：display not found");
}

TEST_F(ScreenshotCaptureTest, TheWayTakenFollowsThePreferenceAndThePermission) {
    int keys = 0;
    auto request = [&](ScreenCapturePreference preference) {
        auto r = ScreenshotRig::request(0, false, std::nullopt, preference);
        r.sendShortcut = [&] { ++keys; };
        r.sendEscape = [&] { ++keys; };
        return r;
    };
    const std::string denied = "截屏失败：无法读取这台电脑的 X11 显示画面，塔林触控板需要 X11（Xorg）会话";
    rig.clipboard->setText("mine");

    auto result = rig.capture(request(ScreenCapturePreference::screenCaptureKit));
    ASSERT_TRUE(result.shot);
    EXPECT_EQ(result.via, "sck");
    EXPECT_EQ(result.shot->id.substr(0, 3), "sck");
    EXPECT_FALSE(result.error);
    ASSERT_EQ(result.displays.size(), 1u);
    EXPECT_EQ(result.displays[0].name, "Main Display");

    // This platform has no screen-to-clipboard shortcut: the fallback ends at once, touching nothing.
    rig.platform->clearCalls();
    result = rig.capture(request(ScreenCapturePreference::clipboardOnly));
    EXPECT_EQ(result.via, "clip");
    EXPECT_FALSE(result.shot);
    EXPECT_EQ(result.error, denied);
    EXPECT_TRUE(rig.platform->calls().empty());

    rig.platform->setPreflight(false);
    result = rig.capture(request(ScreenCapturePreference::automatic));
    EXPECT_EQ((std::pair{result.via, result.error}), (std::pair{std::string("clip"), std::optional(denied)}));

    rig.platform->setPreflight(true);
    // Both the first try and the one with fresh content fail.
    rig.platform->failNextCapture("refused");
    rig.platform->failNextCapture("refused");
    result = rig.capture(request(ScreenCapturePreference::automatic));
    EXPECT_EQ((std::pair{result.via, result.error}), (std::pair{std::string("clip"), std::optional(denied)}));

    EXPECT_EQ(keys, 0);
    EXPECT_EQ(rig.clipboard->text(), "mine");
    EXPECT_TRUE(rig.clipboard->lines().empty());
}

// The display was read but no shot could be kept of its picture: the phone is told that, not that the
// display could not be read; the clipboard, where the desktop has its shortcut, still gets its turn.
TEST_F(ScreenshotCaptureTest, APictureTakenButNotKeptSaysSo) {
    const std::string notKept = "截屏失败：已读取这台电脑的 X11 显示画面，但无法保存这张截图（" +
                                ScreenCaptureError::invalidImage().description() + "）";
    EXPECT_EQ(ScreenCaptureError::storeFailed(ScreenCaptureError::invalidImage().description()).description(),
              notKept);

    rig.platform->breakNextPicture();
    const auto direct = rig.service->captureDisplay(1, 0, 1.0);
    ASSERT_TRUE(std::holds_alternative<ScreenCaptureError>(direct));
    EXPECT_EQ(std::get<ScreenCaptureError>(direct).kind, ScreenCaptureError::Kind::storeFailed);
    EXPECT_EQ(rig.service->storedShotCount(), 0u);

    int keys = 0;
    auto request = ScreenshotRig::request(0);
    request.sendShortcut = [&] { ++keys; };
    request.sendEscape = [&] { ++keys; };
    rig.platform->breakNextPicture();
    auto result = rig.capture(request);
    EXPECT_FALSE(result.shot);
    EXPECT_EQ((std::pair{result.via, result.error}),
              (std::pair{std::string("clip"), std::optional(notKept)}));
    EXPECT_EQ(keys, 0);

    // A display that could not be read at all still says so.
    rig.platform->failNextCapture("refused");
    rig.platform->failNextCapture("refused");
    result = rig.capture(request);
    EXPECT_EQ(result.error,
              std::optional<std::string>(ScreenCaptureError::capturePermissionDenied().description()));

    // The next picture is whole again and is kept.
    result = rig.capture(request);
    ASSERT_TRUE(result.shot) << result.error.value_or("");
    EXPECT_EQ(result.via, "sck");
}

TEST_F(ScreenshotCaptureTest, AnOverrideTakesThePlaceOfBothWays) {
    rig.displays->setDisplays({makeDisplay(1, {0, 0, 1512, 982}, true), makeDisplay(2, {1512, 0, 800, 600})});
    std::vector<std::pair<uint32_t, int64_t>> asked;
    rig.service->setTestCaptureHandler([&](uint32_t id, int64_t index) -> ScreenCaptureResult<ScreenImage> {
        asked.emplace_back(id, index);
        if (asked.size() == 2) return ScreenCaptureFailure{"override failed"};
        return solidScreenImage(30, 20, 0xff00ff00);
    });
    auto result =
        rig.capture(ScreenshotRig::request(1, false, std::nullopt, ScreenCapturePreference::clipboardOnly));
    ASSERT_TRUE(result.shot);
    EXPECT_EQ(result.via, "sck");
    EXPECT_EQ(result.shot->screenIndex, 1);
    result = rig.capture(ScreenshotRig::request(0));
    EXPECT_EQ((std::pair{result.via, result.error}),
              (std::pair{std::string("sck"), std::optional<std::string>("override failed")}));
    EXPECT_EQ(asked, (std::vector<std::pair<uint32_t, int64_t>>{{2, 1}, {1, 0}}));
    EXPECT_TRUE(rig.platform->calls().empty());
}

TEST_F(ScreenshotCaptureTest, NoDisplayAtAllStillCapturesWhatTheContentHas) {
    rig.displays->setDisplays({});
    const auto result = rig.capture(ScreenshotRig::request(0, true));
    EXPECT_TRUE(result.displays.empty());
    ASSERT_TRUE(result.shot) << result.error.value_or("");
    EXPECT_EQ(result.shot->screenIndex, 0);
}

}  // namespace
}  // namespace tavlin
