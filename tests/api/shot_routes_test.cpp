#include "TavlinMac/api/shot_routes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "TavlinMac/screenshots/screenshot_service.h"
#include "tests/api/sharing_routes_fixture.h"
#include "tests/support/temp_dir.h"

// After the fixtures: Qt's keywords (emit) would clash with their names.
#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageWriter>

namespace tavlin {
namespace {

constexpr std::string_view kExpired = "这张截图已经过期了";

StoredShot shotOf(std::string id, int64_t width = 2880, int64_t height = 1800, int64_t bytes = 3'000'000) {
    StoredShot shot;
    shot.id = std::move(id);
    shot.fileURL = "/shots/" + shot.id + ".png";
    shot.width = width;
    shot.height = height;
    shot.byteCount = bytes;
    shot.screenIndex = 1;
    return shot;
}

ScreenCaptureService::CaptureResult capturedShot(const StoredShot& shot) {
    ScreenCaptureService::CaptureResult result;
    result.shot = shot;
    result.via = "sck";
    result.displays = {{0, 69733378, "Built-in", 0, 0, 1440, 900, 2.0, true},
                       {1, 4, "Side", 1440, -200, 1920, 1080, 1.0, false}};
    return result;
}

using ShotRoutesTest = SharingRoutesTest;

TEST(ShotValues, PreviewPathSendsSmallShotsRawAndLargeOnesScaled) {
    constexpr int64_t most = std::numeric_limits<int64_t>::max();
    const std::vector<std::tuple<int64_t, int64_t, int64_t, std::string>> cases = {
        {4'500'000, 10, 10, "&raw=1"}, {4'500'001, 10, 10, "&w=1440"}, {1, 9000, 9000, "&raw=1"},
        {0, 1000, 1500, "&raw=1"},     {0, 1000, 1501, "&w=1440"},     {0, 0, 0, "&w=1440"},
        {-5, 1, 1, "&raw=1"},          {0, -1000, 1500, "&w=1440"},    {0, most, most, "&w=1440"},
    };
    for (const auto& [bytes, width, height, suffix] : cases) {
        const std::string url = shotImageURL(shotOf("s0000000a", width, height, bytes));
        EXPECT_EQ(url, "/api/v2/shot/img?id=s0000000a" + suffix) << bytes << " " << width << "x" << height;
    }
}

TEST_F(ShotRoutesTest, InlineShotIsAJpegWithItsHeadersOnlyForOneOrTrue) {
    const StoredShot shot = shotOf("s00000001");
    capture->setCaptureResult(capturedShot(shot));
    for (const std::string value : {"1", "TRUE", "true", "True"}) {
        SCOPED_TRACE(value);
        const HTTPResponse response = get("/api/v2/shot", {{"inline", value}, {"w", "800"}, {"q", "60"}});
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(response.contentType, "image/jpeg");
        EXPECT_EQ(bodyString(response), "jpeg:s00000001:800:0.6");
        EXPECT_EQ(response.extraHeaders, (HTTPHeaderMap{{"X-Shot-Id", "s00000001"},
                                                        {"X-Shot-Width", "2880"},
                                                        {"X-Shot-Height", "1800"},
                                                        {"X-Shot-Screen-Index", "1"},
                                                        {"X-Shot-Via", "sck"}}));
    }
    for (const std::optional<std::string>& value :
         {std::optional<std::string>("yes"), std::optional<std::string>("0"), std::optional<std::string>()}) {
        SCOPED_TRACE(value.value_or("<absent>"));
        std::map<std::string, std::string> query;
        if (value) query["inline"] = *value;
        const HTTPResponse response = get("/api/v2/shot", query);
        EXPECT_EQ(response.contentType, kJSONContentType);
        EXPECT_EQ(bodyJSON(response)["shots"][0]["url"], "/api/v2/shot/img?id=s00000001&raw=1");
    }
    EXPECT_EQ(activity.size(), 7u);
}

TEST_F(ShotRoutesTest, JsonShotDescribesTheStoredShotAndTheDisplays) {
    const StoredShot captured = shotOf("s00000002", 5120, 2880, 0);
    capture->setCaptureResult(capturedShot(captured));
    // The store knows the size the file came to after the capture answered.
    StoredShot stored = captured;
    stored.byteCount = 6'000'000;
    capture->addShot(stored);
    capture->setPreviewFails(true);

    const HTTPResponse response = get("/api/v2/shot", {{"inline", "1"}});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({
        "ok": true,
        "shots": [{"id": "s00000002", "width": 5120, "height": 2880, "bytes": 6000000, "screen": 1,
                   "url": "/api/v2/shot/img?id=s00000002&w=1440"}],
        "via": "sck",
        "screens": [
            {"display_id": 69733378, "index": 0, "name": "Built-in", "width": 1440, "height": 900,
             "origin_x": 0, "origin_y": 0, "scale_factor": 2.0, "is_main": true},
            {"display_id": 4, "index": 1, "name": "Side", "width": 1920, "height": 1080,
             "origin_x": 1440, "origin_y": -200, "scale_factor": 1.0, "is_main": false}]})"));
    EXPECT_EQ(activity, std::vector<RemoteSensitiveActivityKind>{RemoteSensitiveActivityKind::screenshot});
}

TEST_F(ShotRoutesTest, FailedCaptureAnswersItsErrorAndIsNoSensitiveActivity) {
    ScreenCaptureService::CaptureResult failed;
    failed.via = "clip";
    failed.error = "截屏失败：timeout";
    capture->setCaptureResult(failed);
    HTTPResponse response = get("/api/v2/shot", {{"inline", "1"}});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response),
              nlohmann::json::parse(
                  R"({"ok":false,"shots":[],"via":"clip","screens":[],"error":"截屏失败：timeout"})"));

    failed.error.reset();
    capture->setCaptureResult(failed);
    response = get("/api/v2/shot");
    EXPECT_EQ(bodyJSON(response)["error"], "capture failed");
    EXPECT_TRUE(activity.empty());
}

TEST_F(ShotRoutesTest, CaptureTargetsAreReadWithoutTruncation) {
    capture->setCaptureResult(capturedShot(shotOf("s00000003")));
    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> cases = {
        {{}, "display=none index=none follow=1"},
        {{{"display", "4"}}, "display=4 index=none follow=0"},
        {{{"display", "4294967295"}}, "display=4294967295 index=none follow=0"},
        {{{"display", "1099511627776"}}, "display=none index=none follow=1"},  // 2^40
        {{{"display", "-1"}}, "display=none index=none follow=1"},
        {{{"display", "4.5"}, {"d", "2"}}, "display=none index=2 follow=0"},
        // Indices are held to the display list's range; any outside it picks no display by index.
        {{{"d", "-3"}}, "display=none index=-1 follow=0"},
        {{{"d", "500"}}, "display=none index=63 follow=0"},
        {{{"d", "99999999999999999999"}}, "display=none index=none follow=1"},
    };
    for (const auto& [query, expected] : cases) {
        capture->log.clear();
        get("/api/v2/shot", query);
        EXPECT_EQ(capture->log.linesStartingWith("capture"),
                  std::vector<std::string>{"capture " + expected + " pref=automatic"});
    }
}

TEST_F(ShotRoutesTest, FrameIsTakenDownBeforeTheCaptureWithAPauseOnlyWhenItWasShown) {
    capture->setCaptureResult(capturedShot(shotOf("s00000004")));
    const double start = clock->monotonic();
    get("/api/v2/shot");
    EXPECT_DOUBLE_EQ(clock->monotonic(), start);
    EXPECT_TRUE(fakes.log->contains("selection.hide"));

    fakes.selectionFrameOverlay->setVisible(true);
    fakes.log->clear();
    get("/api/v2/shot");
    EXPECT_NEAR(clock->monotonic() - start, 0.035, 1e-9);
    EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{"selection.hide"});
    EXPECT_FALSE(fakes.selectionFrameOverlay->isWindowVisible());
}

TEST_F(ShotRoutesTest, ClipboardCaptureGetsTheShortcutAndEscapeKeys) {
    server->setCapturePreference(ScreenCapturePreference::clipboardOnly);
    capture->setCaptureResult(capturedShot(shotOf("s00000005")));
    get("/api/v2/shot");
    EXPECT_EQ(capture->log.linesStartingWith("capture"),
              std::vector<std::string>{"capture display=none index=none follow=1 pref=clipboardOnly"});
    EXPECT_EQ(keys, (std::vector<std::string>{"cmd+shift+ctrl+3 x1", "esc x1"}));
}

TEST_F(ShotRoutesTest, ShotImageServesRawBytesOrAPreviewAndExpiredShotsAre404) {
    capture->addShot(shotOf("s00000006"), "tiff-bytes", "image/tiff");
    HTTPResponse response = get("/api/v2/shot/img", {{"id", "s00000006"}, {"raw", "1"}});
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(response.contentType, "image/tiff");
    EXPECT_EQ(bodyString(response), "tiff-bytes");
    EXPECT_TRUE(response.extraHeaders.empty());

    const std::vector<std::pair<std::map<std::string, std::string>, std::string>> previews = {
        {{{"raw", "0"}}, "jpeg:s00000006:1440:0.8"},
        {{{"w", "letters"}, {"q", "80"}}, "jpeg:s00000006:1440:0.8"},
        {{{"w", "99999999999999999999"}, {"q", "0.1"}}, "jpeg:s00000006:1440:0.3"},
        {{{"w", "320"}, {"q", "-1"}}, "jpeg:s00000006:320:0.8"},
    };
    for (auto [query, body] : previews) {
        query["id"] = "s00000006";
        response = get("/api/v2/shot/img", query);
        EXPECT_EQ(response.contentType, "image/jpeg");
        EXPECT_EQ(bodyString(response), body);
    }

    capture->removeShot("s00000006");
    for (const std::string raw : {"1", "0"}) {
        expectErrorReply(get("/api/v2/shot/img", {{"id", "s00000006"}, {"raw", raw}}), 404,
                         std::string(kExpired));
    }
    expectErrorReply(get("/api/v2/shot/img"), 404, std::string(kExpired));
}

TEST_F(ShotRoutesTest, CropReadsTypedOrLenientBodies) {
    capture->addShot(shotOf("s00000007", 1000, 500));
    struct Case {
        std::string body;
        std::string crop;
        bool copies;
    };
    const std::vector<Case> cases = {
        {R"({"id":"s00000007","x":0.1,"y":0.2,"w":0.5,"h":0.5,"clip":false})",
         "crop s00000007 0.1 0.2 0.5 0.5", false},
        {R"({"id":"s00000007"})", "crop s00000007 0 0 1 1", true},
        {R"({"id":"s00000007","w":"wide","clip":"no"})", "crop s00000007 0 0 1 1", true},
        {R"({"id":"s00000007","x":0.5,"clip":0})", "crop s00000007 0.5 0 1 1", false},
        // A number as the flag: anything but 0 copies.
        {R"({"id":"s00000007","clip":0.5})", "crop s00000007 0 0 1 1", true},
        // The rectangle is held to the shot.
        {R"({"id":"s00000007","x":1e300,"y":-1e300,"w":-2,"h":1e300,"clip":false})", "crop s00000007 1 0 0 1",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        capture->log.clear();
        const HTTPResponse response = post("/api/v2/shot/crop", c.body);
        EXPECT_EQ(response.statusCode, 200);
        const nlohmann::json body = bodyJSON(response);
        EXPECT_EQ(body["ok"], true);
        EXPECT_EQ(body["clip"], c.copies);
        const std::string id = body["id"];
        EXPECT_EQ(body["url"], "/api/v2/shot/img?id=" + id + "&raw=1");
        std::vector<std::string> expected{c.crop};
        if (c.copies) expected.push_back("copyShot " + id);
        EXPECT_EQ(capture->log.lines(), expected);
    }
    EXPECT_EQ(fakes.log->count("selection.hide"), cases.size());

    const HTTPResponse refused = post("/api/v2/shot/crop", "not json");
    EXPECT_EQ(refused.statusCode, 400);
    EXPECT_EQ(bodyJSON(refused), nlohmann::json::parse(R"({"ok":false,"clip":false,"error":"参数不对"})"));
    const HTTPResponse unknown = post("/api/v2/shot/crop", R"({"id":"gone"})");
    EXPECT_EQ(unknown.statusCode, 200);
    EXPECT_EQ(bodyJSON(unknown),
              nlohmann::json::parse(R"({"ok":false,"clip":false,"error":"这张截图已经过期了，请重新截屏"})"));
}

TEST_F(ShotRoutesTest, EditStoresTheImageAndAlwaysPutsItOnTheClipboard) {
    expectErrorReply(post("/api/v2/shot/edit", "", ""), 400, "没收到图片数据");
    const HTTPResponse garbage = post("/api/v2/shot/edit", "garbage", "image/png");
    EXPECT_EQ(garbage.statusCode, 200);
    EXPECT_EQ(bodyJSON(garbage),
              nlohmann::json::parse(R"({"ok":false,"clip":false,"error":"无法解析图片数据"})"));
    EXPECT_TRUE(clipboard->log.lines().empty());
    EXPECT_TRUE(activity.empty());

    const std::string png = std::string(FakeScreenCaptureService::pngSignature) + "pixels";
    HTTPResponse edited = post("/api/v2/shot/edit", png, "image/png");
    EXPECT_EQ(bodyJSON(edited), nlohmann::json::parse(R"({"ok":true,"id":"e00000001","w":640,"h":480,
        "url":"/api/v2/shot/img?id=e00000001&raw=1","clip":true})"));
    EXPECT_EQ(clipboard->log.lines(), std::vector<std::string>{"writeImageFile /shots/e00000001.png"});
    EXPECT_EQ(activity, std::vector<RemoteSensitiveActivityKind>{RemoteSensitiveActivityKind::screenshot});

    // A refused clipboard shows in the reply without failing it.
    clipboard->setWritesSucceed(false);
    edited = post("/api/v2/shot/edit", png, "image/png");
    EXPECT_EQ(bodyJSON(edited)["ok"], true);
    EXPECT_EQ(bodyJSON(edited)["clip"], false);
    EXPECT_EQ(bodyJSON(edited)["clip_error"], FakeClipboardService::refusedError);
}

// A picture of 16 x 12 pixels in the format the writer names.
std::string encodedPicture(const char* format) {
    QImage image(16, 12, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return out.toStdString();
}

// A GIF of one pixel: Qt reads GIF but does not write it.
std::string onePixelGIF() {
    constexpr unsigned char bytes[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80,
                                       0x00, 0x00, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x21, 0xf9, 0x04,
                                       0x01, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00, 0x01,
                                       0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b};
    return std::string(reinterpret_cast<const char*>(bytes), sizeof(bytes));
}

// The edited picture is stored and served in its own format; one the store does not keep becomes PNG.
TEST_F(ShotRoutesTest, EditKeepsThePicturesOwnFormat) {
    TempDir dir{"tavlin-edit-shots"};
    ScreenshotService::Dependencies dependencies;
    dependencies.shotsDir = dir.path() / "shots";
    dependencies.clipboard = clipboard;
    SharingContext c = context();
    c.capture = std::make_shared<ScreenshotService>(std::move(dependencies));
    installRoutes(std::move(c));

    const std::string pngSignature("\x89PNG\r\n\x1a\n", 8);
    struct Case {
        std::string name;
        std::string bytes;
        std::string extension;
        std::string contentType;
        bool keptAsSent;
    };
    const std::vector<Case> cases = {
        {"png", encodedPicture("png"), ".png", "image/png", true},
        {"jpeg", encodedPicture("jpeg"), ".jpg", "image/jpeg", true},
        {"tiff", encodedPicture("tiff"), ".tif", "image/tiff", true},
        {"webp", encodedPicture("webp"), ".webp", "image/webp", true},
        {"bmp", encodedPicture("bmp"), ".bmp", "image/bmp", true},
        {"gif", onePixelGIF(), ".gif", "image/gif", true},
        {"ppm", encodedPicture("ppm"), ".png", "image/png", false},
        {"ico", encodedPicture("ico"), ".png", "image/png", false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const nlohmann::json reply = bodyJSON(post("/api/v2/shot/edit", k.bytes, ""));
        ASSERT_EQ(reply["ok"], true) << reply.dump();
        const std::string id = reply["id"];
        EXPECT_TRUE(std::filesystem::exists(dir.path() / "shots" / (id + k.extension)));

        const HTTPResponse raw = get("/api/v2/shot/img", {{"id", id}, {"raw", "1"}});
        EXPECT_EQ(raw.statusCode, 200);
        EXPECT_EQ(raw.contentType, k.contentType);
        const std::string served = bodyString(raw);
        if (k.keptAsSent) {
            EXPECT_EQ(served, k.bytes);
        } else {
            EXPECT_TRUE(served.starts_with(pngSignature));
            EXPECT_EQ(reply["w"], 16);
            EXPECT_EQ(reply["h"], 12);
        }
    }
}

TEST_F(ShotRoutesTest, ShotClipCopiesKnownShotsAndAnswers404ForAnythingElse) {
    capture->addShot(shotOf("s00000008"));
    capture->addFileOnDisk("s00000009", "/shots/s00000009.png");
    for (const std::string body : {R"({"id":5})", R"({"id":"gone"})", "[]", "nope", ""}) {
        SCOPED_TRACE(body);
        expectErrorReply(post("/api/v2/shot/clip", body), 404, std::string(kExpired));
    }
    EXPECT_TRUE(capture->log.linesStartingWith("copyShot").empty());

    for (const std::string id : {"s00000008", "s00000009"}) {
        const HTTPResponse response = post("/api/v2/shot/clip", R"({"id":")" + id + R"("})");
        EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true})"));
    }
    capture->setCopyResult({false, "剪贴板写入失败"});
    EXPECT_EQ(bodyJSON(post("/api/v2/shot/clip", R"({"id":"s00000008"})")),
              nlohmann::json::parse(R"({"ok":false,"error":"剪贴板写入失败"})"));
}

TEST(ShotFramePayload, ReadsShowDisplayRectangleAndAnnotations) {
    const auto parse = [](std::string_view body) {
        return parseShotFramePayload(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    };
    EXPECT_FALSE(parse(""));
    EXPECT_FALSE(parse("[1]"));
    EXPECT_FALSE(parse("show"));

    const std::vector<std::pair<std::string, std::optional<uint32_t>>> displays = {
        {"7", 7u},
        {"4294967295", 4294967295u},
        {"1099511627776", std::nullopt},
        {"-1", std::nullopt},
        {"2.5", std::nullopt},
        {"\"7\"", std::nullopt},
        {"1e300", std::nullopt},
        {"7.0", 7u},
    };
    for (const auto& [value, expected] : displays) {
        const auto payload = parse(R"({"display_id":)" + value + "}");
        ASSERT_TRUE(payload) << value;
        EXPECT_EQ(payload->displayID, expected) << value;
        EXPECT_TRUE(payload->show);
    }

    auto payload = parse(R"({"show":0,"x":0.1,"y":0.1,"w":0.5,"h":0.5})");
    ASSERT_TRUE(payload);
    EXPECT_FALSE(payload->show);
    EXPECT_FALSE(payload->selectionRect);

    payload = parse(R"({"x":-0.5,"y":0.2,"w":0.4,"h":0.3})");
    EXPECT_EQ(payload->selectionRect, (NormalizedRect{0, 0.2, 0.4, 0.3}));
    payload = parse(R"({"x":0.1,"w":0.4})");
    EXPECT_FALSE(payload->selectionRect);
    payload = parse(R"({"w":0.5,"h":0.5,"x":"far"})");
    EXPECT_EQ(payload->selectionRect, (NormalizedRect{0, 0, 0.5, 0.5}));
}

// The first 256 entries count; entries that do not decode or sanitize to nothing drop out.
TEST(ShotFramePayload, TakesOnlyTheFirst256AnnotationsAndDropsUnusableOnes) {
    nlohmann::json annotations = nlohmann::json::array();
    for (int i = 0; i < 300; ++i) {
        nlohmann::json pen = {
            {"kind", "pen"}, {"color", {1, 0, 0, 1}}, {"lineWidth", 2}, {"points", {{0.1, 0.1}}}};
        if (i == 3) pen["kind"] = "circle";
        if (i == 4) pen.erase("points");
        if (i == 5) pen = "not an object";
        if (i == 6) pen["kind"] = " Arrow\n";  // one point: too few for an arrow
        annotations.push_back(pen);
    }
    const std::string body = nlohmann::json{{"annotations", annotations}}.dump();
    const auto payload =
        parseShotFramePayload(std::span(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
    ASSERT_TRUE(payload);
    EXPECT_EQ(payload->annotations.size(), 252u);
    EXPECT_EQ(payload->annotations.front().points,
              (std::vector<std::vector<double>>{{0.1, 0.1}, {0.1, 0.1}}));
}

TEST_F(ShotRoutesTest, FrameRouteShowsOrHidesOnTheMainThreadBeforeItAnswers) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"({"show":false,"x":0,"y":0,"w":0.5,"h":0.5})", "selection.hide"},
        {"{}", "selection.hide"},
        {R"({"w":0.001,"h":0.5})", "selection.hide"},
        {R"({"display_id":4,"x":0.25,"y":0.5,"w":0.5,"h":0.25})",
         "selection.apply 4 0.25 0.5 0.5 0.25  front=1"},
        {R"({"display_id":-1,"w":0.5,"annotations":[{"kind":"rect","color":[0,0,1],"lineWidth":3,
            "points":[[0.1,0.1],[0.4,0.4]]}]})",
         "selection.apply none none rect front=1"},
    };
    holdMainTasks = true;
    for (const auto& [body, call] : cases) {
        SCOPED_TRACE(body);
        fakes.log->clear();
        mainTasks.clear();
        std::optional<HTTPResponse> answer;
        HttpRouteRequest r = signedRequest("POST", "/api/v2/shot/frame", "phone");
        r.body = bytesOf(body);
        router->routeRequest(std::move(r),
                             HttpResponder([&](HTTPResponse response) { answer = std::move(response); }));
        EXPECT_FALSE(answer);
        ASSERT_EQ(mainTasks.size(), 1u);
        mainTasks.front()();
        EXPECT_EQ(fakes.log->lines(), std::vector<std::string>{call});
        ASSERT_TRUE(answer);
        EXPECT_EQ(bodyJSON(*answer), nlohmann::json::parse(R"({"ok":true})"));
    }
    holdMainTasks = false;
    expectErrorReply(post("/api/v2/shot/frame", "[]"), 400, "bad json");
}

// A frame that cannot be drawn is never reported as shown, nor as hidden.
TEST_F(ShotRoutesTest, FrameRouteWithAFrameThatCannotDrawIsUnavailable) {
    class NoDrawing final : public SelectionFrameOverlay {
      public:
        void update(bool, std::optional<uint32_t>, double, double, double, double) override {}
        void hide() override { ++hides; }
        bool canDraw() const override { return false; }
        int hides = 0;
    };
    auto frame = std::make_shared<NoDrawing>();
    SharingContext c = context();
    c.selectionFrame = frame;
    installRoutes(std::move(c));
    for (const std::string body : {R"({"x":0.1,"y":0.1,"w":0.5,"h":0.5})", R"({"show":false})", "{}"}) {
        SCOPED_TRACE(body);
        expectErrorReply(post("/api/v2/shot/frame", body), 500, "unavailable");
    }
    EXPECT_EQ(frame->hides, 0);
}

TEST_F(ShotRoutesTest, RemoteScreenshotsOffClosesEveryShotRoute) {
    server->setAllowRemoteScreenshots(false);
    capture->setCaptureResult(capturedShot(shotOf("s0000000a")));
    for (const std::string path :
         {"/api/v2/shot", "/api/v2/shot/img", "/api/v2/shot/crop", "/api/v2/shot/frame"}) {
        expectErrorReply(post(path, "{}"), 403, "disabled_on_mac");
        expectErrorReply(get(path), 403, "disabled_on_mac");
    }
    EXPECT_TRUE(capture->log.lines().empty());
}

}  // namespace
}  // namespace tavlin
