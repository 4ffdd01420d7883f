#include "TavlinMac/api/clipboard_routes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "TavlinMac/transport/http/http_raw_download.h"
#include "tests/api/sharing_routes_fixture.h"

namespace tavlin {
namespace {

ClipboardPayload textPayload(std::string text) {
    ClipboardPayload payload;
    payload.ok = true;
    payload.kind = ClipboardKind::text;
    payload.changeCount = 41;
    payload.mimeType = "text/plain; charset=utf-8";
    payload.fileName = "clipboard.txt";
    payload.byteCount = static_cast<int64_t>(text.size());
    payload.data = text;
    payload.text = std::move(text);
    return payload;
}

ClipboardPayload dataPayload(ClipboardKind kind, std::string fileName, std::string extension,
                             std::string mime) {
    ClipboardPayload payload;
    payload.ok = true;
    payload.kind = kind;
    payload.changeCount = 7;
    payload.mimeType = std::move(mime);
    payload.fileName = std::move(fileName);
    payload.fileExtension = std::move(extension);
    payload.data = "bytes";
    payload.byteCount = 5;
    return payload;
}

// Media ids resolve to the files a test names.
class ScriptedMedia final : public MacMediaService {
  public:
    std::map<std::string, std::filesystem::path> files;
    std::vector<std::filesystem::path> resolveURLs(const std::vector<std::string>& ids) override {
        std::vector<std::filesystem::path> out;
        for (const auto& id : ids) {
            if (files.contains(id)) out.push_back(files.at(id));
        }
        return out;
    }
};

void writeFile(const std::filesystem::path& path, std::string_view content = "x") {
    std::ofstream(path, std::ios::binary) << content;
}

class ClipboardRoutesTest : public SharingRoutesTest {
  protected:
    void SetUp() override {
        media = scriptedMedia;
        SharingRoutesTest::SetUp();
    }

    std::shared_ptr<ScriptedMedia> scriptedMedia = std::make_shared<ScriptedMedia>();
    TempDir shots{"tavlin-shots"};
};

TEST(ClipboardValues, PreviewCountsUserPerceivedCharacters) {
    std::string text;
    for (int i = 0; i < 250; ++i) text += i % 2 ? "e\u0301" : "界";
    const std::string preview = textPreview(text);
    EXPECT_EQ(preview, text.substr(0, 100 * (3 + 3)));
    EXPECT_EQ(textPreview("short"), "short");
}

TEST(ClipboardValues, HeaderSafeCharacterKeepsPrintableAsciiOnly) {
    const std::vector<std::pair<char32_t, std::string>> cases = {
        {U'a', "a"}, {U' ', " "}, {U'~', "~"}, {U'"', "_"},  {U'\\', "_"},   {0x7F, "_"},
        {0x1F, "_"}, {0, "_"},    {U'é', "_"}, {U'界', "_"}, {0x1F600, "_"},
    };
    for (const auto& [scalar, expected] : cases) {
        EXPECT_EQ(headerSafeCharacter(scalar), expected) << static_cast<uint32_t>(scalar);
    }
}

TEST_F(ClipboardRoutesTest, EmptyClipboardIsOkForMetadataButNothingToGet) {
    EXPECT_EQ(
        bodyJSON(get("/api/v2/clip")),
        nlohmann::json::parse(R"({"ok":true,"kind":"empty","change_count":0,"mime_type":"","bytes":0})"));
    const HTTPResponse got = get("/api/v2/clip/get");
    EXPECT_EQ(bodyJSON(got), nlohmann::json::parse(R"({"ok":false,"kind":"empty","change_count":0,"bytes":0,
        "error":"empty"})"));
    EXPECT_TRUE(got.extraHeaders.empty());
    EXPECT_EQ(clipboard->log.lines(),
              (std::vector<std::string>{"read 104857600 200000 0", "read 104857600 200000 1"}));
}

// A read that could not happen is no empty clipboard: the kind the phone reads stays, the answer fails.
TEST_F(ClipboardRoutesTest, AReadThatTimedOutIsAnErrorNotAnEmptyClipboard) {
    ClipboardPayload timedOut = ClipboardPayload::empty(12);
    timedOut.error = "main-queue-timeout";
    clipboard->setPayload(timedOut);
    EXPECT_EQ(bodyJSON(get("/api/v2/clip")), nlohmann::json::parse(R"({"ok":false,"kind":"empty",
        "change_count":12,"mime_type":"","bytes":0,"error":"main-queue-timeout"})"));
    EXPECT_EQ(bodyJSON(get("/api/v2/clip/get")), nlohmann::json::parse(R"({"ok":false,"kind":"empty",
        "change_count":12,"bytes":0,"error":"main-queue-timeout"})"));
}

TEST_F(ClipboardRoutesTest, TextComesAsJsonWithTheClipHeaders) {
    const std::string text(250, 'a');
    clipboard->setPayload(textPayload(text));
    const nlohmann::json metadata = bodyJSON(get("/api/v2/clip"));
    EXPECT_EQ(metadata["text_preview"], std::string(200, 'a'));
    EXPECT_EQ(metadata["text"], text);
    EXPECT_EQ(metadata["file_name"], "clipboard.txt");

    const HTTPResponse got = get("/api/v2/clip/get");
    EXPECT_EQ(got.contentType, kJSONContentType);
    EXPECT_EQ(bodyJSON(got), nlohmann::json::parse(R"({"ok":true,"kind":"text","change_count":41,
        "mime_type":"text/plain; charset=utf-8","file_name":"clipboard.txt","bytes":250,
        "text_preview":")" + std::string(200, 'a') +
                                                   R"(","text":")" + text + R"("})"));
    EXPECT_EQ(
        got.extraHeaders,
        (HTTPHeaderMap{{"X-Clip-Kind", "text"}, {"X-Clip-Name", "clipboard.txt"}, {"X-Clip-Cc", "41"}}));
}

TEST_F(ClipboardRoutesTest, DataComesAsADownloadWithSafeNames) {
    struct Case {
        ClipboardPayload payload;
        std::string ascii;
        std::string encoded;
    };
    // Text over the limit comes from the service as a file without text.
    ClipboardPayload longText =
        dataPayload(ClipboardKind::file, "clipboard.txt", "txt", "text/plain; charset=utf-8");
    const std::vector<Case> cases = {
        {longText, "clipboard.txt", "clipboard.txt"},
        {dataPayload(ClipboardKind::image, "", "png", "image/png"), "mac-clipboard.png", "mac-clipboard.png"},
        {dataPayload(ClipboardKind::file, "报告.pdf", "pdf", "application/pdf"), "pdf",
         "%E6%8A%A5%E5%91%8A.pdf"},
        {dataPayload(ClipboardKind::file, "报告", "", "application/octet-stream"), "file",
         "%E6%8A%A5%E5%91%8A"},
        {dataPayload(ClipboardKind::file, "../a\"b\r\nc.txt", "txt", "text/plain"), "a_b__c.txt",
         "a_b__c.txt"},
        {dataPayload(ClipboardKind::file, "x\x7f.bin", "bin", "application/octet-stream"), "x_.bin",
         "x%7F.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.payload.fileName);
        clipboard->setPayload(c.payload);
        const HTTPResponse got = get("/api/v2/clip/get");
        EXPECT_EQ(got.statusCode, 200);
        EXPECT_EQ(got.contentType, c.payload.mimeType);
        EXPECT_EQ(bodyString(got), "bytes");
        EXPECT_EQ(got.extraHeaders,
                  (HTTPHeaderMap{{"Content-Disposition",
                                  "attachment; filename=\"" + c.ascii + "\"; filename*=UTF-8''" + c.encoded},
                                 {"X-File-Name-UTF8", c.encoded},
                                 {"X-Clip-Kind", std::string(rawValue(c.payload.kind))},
                                 {"X-Clip-Name", c.ascii},
                                 {"X-Clip-Cc", "7"}}));
    }

    ClipboardPayload nothing = dataPayload(ClipboardKind::html, "", "html", "text/html");
    nothing.data.reset();
    clipboard->setPayload(nothing);
    EXPECT_EQ(
        bodyJSON(get("/api/v2/clip/get")),
        nlohmann::json::parse(R"({"ok":false,"kind":"html","change_count":7,"bytes":0,"error":"导出失败"})"));

    ClipboardPayload tooLarge = ClipboardPayload::empty(9);
    tooLarge.kind = ClipboardKind::file;
    tooLarge.fileName = "huge.mov";
    tooLarge.error = "文件太大（>100MB）";
    clipboard->setPayload(tooLarge);
    EXPECT_EQ(bodyJSON(get("/api/v2/clip")),
              nlohmann::json::parse(R"({"ok":false,"kind":"file","change_count":9,
        "mime_type":"","file_name":"huge.mov","bytes":0,"error":"文件太大（>100MB）"})"));
    EXPECT_EQ(bodyJSON(get("/api/v2/clip/get"))["error"], "文件太大（>100MB）");
}

TEST_F(ClipboardRoutesTest, BatchRefusesBadBodiesAndClosedFeatures) {
    expectErrorReply(post("/api/v2/clip/batch", "[]"), 400, "bad json");
    expectErrorReply(post("/api/v2/clip/batch", ""), 400, "bad json");
    expectErrorReply(post("/api/v2/clip/batch", R"({"shot_ids":"s1","files":[1]})"), 400,
                     "missing shot_ids, files, or mac_media_ids");
    server->setAllowRemoteScreenshots(false);
    expectErrorReply(post("/api/v2/clip/batch", R"({"shot_ids":["s1"]})"), 403, "disabled_on_mac");
    expectErrorReply(post("/api/v2/clip/batch", R"({})"), 400, "missing shot_ids, files, or mac_media_ids");
    server->setAllowRemoteScreenshots(true);
    server->setAllowRemoteFileBrowsing(false);
    expectErrorReply(post("/api/v2/clip/batch", R"({"mac_media_ids":["m1"]})"), 403, "disabled_on_mac");
    expectErrorReply(post("/api/v2/clip/batch", R"({"shot_ids":["gone"],"files":["missing.png"]})"), 404,
                     "没有可用的图片文件");
    EXPECT_TRUE(clipboard->log.lines().empty());
    EXPECT_EQ(capture->log.lines(), std::vector<std::string>{"flush"});
}

TEST_F(ClipboardRoutesTest, BatchWritesEachFileOnceAndCountsWhatWasWritten) {
    const auto shotFile = shots.path() / "s00000001.png";
    writeFile(shotFile);
    StoredShot shot;
    shot.id = "s00000001";
    shot.fileURL = shotFile;
    capture->addShot(shot);
    // An evicted shot still in the shots folder, and one whose file is gone.
    writeFile(shots.path() / "s00000002.png");
    capture->addFileOnDisk("s00000002", shots.path() / "s00000002.png");
    capture->addFileOnDisk("s00000003", shots.path() / "s00000003.png");
    std::filesystem::create_directories(uploads.path());
    writeFile(uploads.path() / "photo.jpg");
    scriptedMedia->files["m1"] = shotFile;  // the same file again, by another way

    HTTPResponse response = post("/api/v2/clip/batch", R"({"shot_ids":["s00000001","s00000001","s00000002",
        "s00000003"],"files":["photo.jpg","../photo.jpg","nothing.png"],"mac_media_ids":["m1"]})");
    EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true,"message":"copied:3"})"));
    EXPECT_EQ(clipboard->log.lines(),
              std::vector<std::string>{"writeFiles " + shotFile.string() + "|" +
                                       (shots.path() / "s00000002.png").string() + "|" +
                                       (uploads.path() / "photo.jpg").string()});
    EXPECT_EQ(capture->log.lines().front(), "flush");
    EXPECT_TRUE(keys.empty());

    // Anything but images goes as file references.
    writeFile(uploads.path() / "notes.txt");
    clipboard->log.clear();
    response = post("/api/v2/clip/batch", R"({"files":["photo.jpg","notes.txt"]})");
    EXPECT_EQ(bodyJSON(response)["message"], "copied:2");
    EXPECT_EQ(clipboard->log.lines(),
              std::vector<std::string>{"writeFileReferences " + (uploads.path() / "photo.jpg").string() +
                                       "|" + (uploads.path() / "notes.txt").string()});

    clipboard->setWritesSucceed(false);
    expectErrorReply(post("/api/v2/clip/batch", R"({"files":["photo.jpg"],"paste":true})"), 500,
                     "批量写入剪贴板失败");
    EXPECT_TRUE(keys.empty());
}

// Uploads are plain files: a link or a folder in the upload folder is no upload, as for the paste route.
TEST_F(ClipboardRoutesTest, BatchTakesNoLinkOrFolderFromTheUploadFolder) {
    std::filesystem::create_directories(uploads.path());
    writeFile(shots.path() / "elsewhere.jpg");
    std::filesystem::create_symlink(shots.path() / "elsewhere.jpg", uploads.path() / "link.jpg");
    std::filesystem::create_directory(uploads.path() / "folder.jpg");
    for (const char* name : {"link.jpg", "folder.jpg"}) {
        SCOPED_TRACE(name);
        expectErrorReply(post("/api/v2/clip/batch", R"({"files":[")" + std::string(name) + R"("]})"), 404,
                         "没有可用的图片文件");
    }
    EXPECT_TRUE(clipboard->log.lines().empty());
}

TEST_F(ClipboardRoutesTest, BatchPastesAfterThePauseOnlyWhenAsked) {
    std::filesystem::create_directories(uploads.path());
    writeFile(uploads.path() / "photo.jpg");
    const std::vector<std::pair<std::string, bool>> cases = {
        {"true", true},   {"1", true},      {"2.7", true},   {"0.5", false},
        {"false", false}, {"\"1\"", false}, {"null", false},
    };
    for (const auto& [paste, pastes] : cases) {
        SCOPED_TRACE(paste);
        keys.clear();
        const double before = clock->monotonic();
        const HTTPResponse response =
            post("/api/v2/clip/batch", R"({"files":["photo.jpg"],"paste":)" + paste + "}");
        EXPECT_EQ(bodyJSON(response)["message"], pastes ? "pasted:1" : "copied:1");
        if (pastes) {
            EXPECT_EQ(keys, std::vector<std::string>{"cmd+v x1 sync at " + std::to_string(before + 0.035)});
        } else {
            EXPECT_TRUE(keys.empty());
            EXPECT_DOUBLE_EQ(clock->monotonic(), before);
        }
    }
}

TEST_F(ClipboardRoutesTest, CopyTakesTheTextByPrecedenceAndClearsForEmptyText) {
    struct Case {
        std::string method;
        std::map<std::string, std::string> query;
        std::string body;
        std::string contentType;
        std::string call;  // empty: refused with "missing text"
    };
    const std::vector<Case> cases = {
        {"GET", {{"t", "from t"}, {"text", "from text"}}, "", "", "writeString from t"},
        {"POST", {{"text", "from text"}}, R"({"t":"body"})", "application/json", "writeString from text"},
        {"GET", {{"t", ""}}, "", "", "clear"},
        {"POST", {{"t", ""}}, "", "", "clear"},
        {"POST", {}, "", "", "clear"},
        {"GET", {}, "", "", ""},
        {"POST", {}, R"({"t":"short","text":"long"})", "application/json; charset=utf-8", "writeString long"},
        {"POST", {}, R"({"t":"short"})", "Application/JSON", "writeString short"},
        {"POST", {}, R"({"other":1})", "application/json", R"(writeString {"other":1})"},
        {"POST", {}, R"({"text":"plain"})", "text/plain", R"(writeString {"text":"plain"})"},
        {"POST", {}, R"({"text":""})", "application/json", "clear"},
        {"POST", {}, "\xff\xfe", "text/plain", ""},
        {"GET", {}, "body of a get", "text/plain", "writeString body of a get"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method + " " + c.body);
        clipboard->log.clear();
        HttpRouteRequest r = signedRequest(c.method, "/api/v2/copy", "phone");
        for (const auto& [key, value] : c.query) r.head.queryItems[key] = value;
        r.body = bytesOf(c.body);
        if (!c.contentType.empty()) r.head.headers["content-type"] = c.contentType;
        const HTTPResponse response = route(std::move(r));
        if (c.call.empty()) {
            expectErrorReply(response, 400, "missing text");
            EXPECT_TRUE(clipboard->log.lines().empty());
        } else {
            EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true})"));
            EXPECT_EQ(clipboard->log.lines(), std::vector<std::string>{c.call});
        }
    }
    clipboard->setWritesSucceed(false);
    EXPECT_EQ(bodyJSON(get("/api/v2/copy", {{"t", "x"}})),
              nlohmann::json::parse(R"({"ok":false,"error":"clipboard write failed"})"));
}

}  // namespace
}  // namespace tavlin
