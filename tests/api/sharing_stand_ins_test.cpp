#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/api/sharing_routes_fixture.h"

namespace tavlin {
namespace {

// The routes as the program runs them before the clipboard and capture services exist.
class SharingStandInsTest : public SharingRoutesTest {
  protected:
    void SetUp() override {
        SharingRoutesTest::SetUp();
        SharingContext c = context();
        c.clipboard = nullptr;
        c.capture = nullptr;
        installRoutes(std::move(c));
    }
};

TEST_F(SharingStandInsTest, EveryRouteAnswersItsFailure) {
    std::filesystem::create_directories(uploads.path());
    std::ofstream(uploads.path() / "photo.jpg") << "x";
    const std::string png = std::string(FakeScreenCaptureService::pngSignature) + "pixels";
    struct Case {
        std::string method;
        std::string path;
        std::string body;
        int status;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"GET", "/api/v2/shot?inline=1", "", 200, "截屏失败：no capture"},
        {"GET", "/api/v2/shot/img?id=s00000001&raw=1", "", 404, "这张截图已经过期了"},
        {"GET", "/api/v2/shot/img?id=s00000001", "", 404, "这张截图已经过期了"},
        {"POST", "/api/v2/shot/crop", R"({"id":"s00000001"})", 200, "这张截图已经过期了，请重新截屏"},
        {"POST", "/api/v2/shot/edit", png, 200, "截屏失败：no capture"},
        {"POST", "/api/v2/shot/clip", R"({"id":"s00000001"})", 404, "这张截图已经过期了"},
        {"GET", "/api/v2/clip", "", 200, "unavailable"},
        {"GET", "/api/v2/clip/get", "", 200, "unavailable"},
        {"POST", "/api/v2/clip/batch", R"({"shot_ids":["s00000001"]})", 404, "没有可用的图片文件"},
        {"POST", "/api/v2/clip/batch", R"({"files":["photo.jpg"],"paste":true})", 500, "批量写入剪贴板失败"},
        {"POST", "/api/v2/copy", R"({"text":"hello"})", 200, "clipboard write failed"},
        {"POST", "/api/v2/copy", "", 200, "clipboard write failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.path);
        const size_t query = c.path.find('?');
        HttpRouteRequest r = signedRequest(c.method, c.path.substr(0, query), "phone");
        if (query != std::string::npos) {
            const std::string items = c.path.substr(query + 1);
            size_t at = 0;
            while (at < items.size()) {
                const size_t end = std::min(items.find('&', at), items.size());
                const std::string item = items.substr(at, end - at);
                const size_t equals = item.find('=');
                r.head.queryItems[item.substr(0, equals)] = item.substr(equals + 1);
                at = end + 1;
            }
        }
        r.body = bytesOf(c.body);
        r.head.headers["content-type"] = "application/json";
        const HTTPResponse response = route(std::move(r));
        EXPECT_EQ(response.statusCode, c.status);
        const nlohmann::json body = bodyJSON(response);
        EXPECT_EQ(body["ok"], false);
        EXPECT_EQ(body["error"], c.error);
    }
    EXPECT_TRUE(keys.empty());

    // The kind the phone reads stays "empty" while the read fails.
    EXPECT_EQ(bodyJSON(get("/api/v2/clip"))["kind"], "empty");
    // The upload keeps the file, and says that it is not on the clipboard.
    const nlohmann::json uploaded =
        bodyJSON(post("/api/v2/upload",
                      "--B\r\nContent-Disposition: form-data; filename=\"a.txt\"\r\n\r\n"
                      "a\r\n--B--",
                      "multipart/form-data; boundary=B"));
    EXPECT_EQ(uploaded["clip"], false);
    EXPECT_EQ(uploaded["clip_error"], "剪贴板不可用");
    EXPECT_EQ(uploaded["files"][0]["clip"], false);
}

}  // namespace
}  // namespace tavlin
