#include "TavlinMac/clipboard/multipart_upload.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/app/sharing_routes_fixture.h"

namespace tavlin {
namespace {

std::span<const uint8_t> spanOf(std::string_view text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

std::string textOf(std::span<const uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// (name, data) of each part, for comparing whole parses.
std::vector<std::pair<std::string, std::string>> parsed(std::string_view body, std::string_view contentType) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const MultipartFilePart& part : parseMultipartFile(spanOf(body), contentType)) {
        out.emplace_back(part.fileName, textOf(part.data));
    }
    return out;
}

std::string part(std::string_view boundary, std::string_view disposition, std::string_view data) {
    return "--" + std::string(boundary) + "\r\nContent-Disposition: form-data; name=\"file\"" +
           std::string(disposition) + "\r\nContent-Type: application/octet-stream\r\n\r\n" +
           std::string(data) + "\r\n";
}

std::string body(std::string_view boundary, const std::vector<std::pair<std::string, std::string>>& files) {
    std::string out;
    for (const auto& [name, data] : files) out += part(boundary, "; filename=\"" + name + "\"", data);
    return out + "--" + std::string(boundary) + "--\r\n";
}

TEST(MultipartParser, FindsTheBoundaryInTheContentType) {
    const std::string twoParts = body("XyZ", {{"a.txt", "alpha"}, {"b.txt", "beta"}});
    const std::vector<std::pair<std::string, std::string>> both = {{"a.txt", "alpha"}, {"b.txt", "beta"}};
    const std::vector<std::pair<std::string, bool>> contentTypes = {
        {"multipart/form-data; boundary=XyZ", true},
        {"multipart/form-data; BOUNDARY=\"XyZ\"; charset=utf-8", true},
        {"multipart/form-data; boundary= \"XyZ\" ;x=1", true},
        {"multipart/form-data; boundary=xyz", false},  // the value keeps its case
        {"multipart/form-data; boundary=", false},
        {"multipart/form-data; boundary=\"\"", false},
        {"multipart/form-data", false},
    };
    for (const auto& [contentType, found] : contentTypes) {
        EXPECT_EQ(parsed(twoParts, contentType), found ? both : decltype(both){}) << contentType;
    }
}

TEST(MultipartParser, SplitsPartsAtEveryDelimiterAndKeepsTheirBytes) {
    const std::string binary("\0\r\n--X\r\n\xff", 9);  // a near-delimiter inside the data
    std::string text = "preamble\r\n" + part("XB", "; filename=\"one.bin\"", binary) +
                       part("XB", "", "no name") + part("XB", "; filename=\"empty.txt\"", "") +
                       "--XB\r\nno header end here\r\n" + part("XB", "; FILENAME=\"case.txt\"", "c") +
                       "--XB\r\nContent-Disposition: form-data; filename=\"\xff\xfe.txt\"\r\n\r\nbad\r\n" +
                       "--XB--\r\nepilogue with --XB inside\r\n";
    EXPECT_EQ(
        parsed(text, "multipart/form-data; boundary=XB"),
        (std::vector<std::pair<std::string, std::string>>{
            {"one.bin", binary}, {"file", "no name"}, {"empty.txt", ""}, {"file", "c"}, {"file", "bad"}}));
    EXPECT_TRUE(parsed("no delimiter at all", "multipart/form-data; boundary=XB").empty());
    EXPECT_TRUE(parsed("--XB only one delimiter", "multipart/form-data; boundary=XB").empty());
}

TEST(MultipartParser, PartsPointIntoTheBodyWithoutCopies) {
    const std::string text = body("B", {{"big.bin", std::string(4096, 'z')}});
    const auto parts = parseMultipartFile(spanOf(text), "multipart/form-data; boundary=B");
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_GE(parts[0].data.data(), reinterpret_cast<const uint8_t*>(text.data()));
    EXPECT_LE(parts[0].data.data() + parts[0].data.size(),
              reinterpret_cast<const uint8_t*>(text.data() + text.size()));
}

class UploadRouteTest : public SharingRoutesTest {
  protected:
    HTTPResponse upload(const std::string& text, const std::string& boundary = "UPB") {
        return post("/api/v2/upload", text, "multipart/form-data; boundary=" + boundary);
    }

    // The names in the upload folder, temporary files included.
    std::set<std::string> folderNames() const {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(uploads.path())) {
            names.insert(entry.path().filename().string());
        }
        return names;
    }

    static std::string contentOf(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

TEST_F(UploadRouteTest, SavesEachPartUnderAUniqueNameAndCopiesItInTurn) {
    std::filesystem::remove_all(uploads.path());
    const HTTPResponse response =
        upload(body("UPB", {{"a.txt", "one"}, {"a.txt", "two"}, {"empty.txt", ""}, {"pic.png", "png"}}));
    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response), nlohmann::json::parse(R"({"ok":true,"files":[
        {"name":"a.txt","bytes":3,"kind":"file","clip":true},
        {"name":"a-1.txt","bytes":3,"kind":"file","clip":true},
        {"name":"pic.png","bytes":3,"kind":"image","clip":true}],"dir":")" +
                                                        uploads.path().string() + R"(","clip":true})"));
    EXPECT_EQ(folderNames(), (std::set<std::string>{"a.txt", "a-1.txt", "pic.png"}));
    EXPECT_EQ(contentOf(uploads.path() / "a-1.txt"), "two");
    EXPECT_EQ(clipboard->log.linesStartingWith("copyFile"),
              (std::vector<std::string>{"copyFile " + (uploads.path() / "a.txt").string(),
                                        "copyFile " + (uploads.path() / "a-1.txt").string(),
                                        "copyFile " + (uploads.path() / "pic.png").string()}));
    EXPECT_EQ(activity, std::vector<RemoteSensitiveActivityKind>{RemoteSensitiveActivityKind::fileUpload});

    struct stat info {};
    ASSERT_EQ(::stat(uploads.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    for (const std::string& name : folderNames()) {
        ASSERT_EQ(::stat((uploads.path() / name).c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
}

TEST_F(UploadRouteTest, HostileNamesStayInsideTheUploadFolder) {
    std::string cjk;
    for (int i = 0; i < 100; ++i) cjk += "漢";  // 300 bytes
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"../../etc/passwd", "passwd"},
        {"..", "file"},
        {"/", "_"},
        {"a\\b:c*d?.txt", "a_b_c_d_.txt"},
        {"tab\tnew\nline\x01.txt", "tab_new_line_.txt"},
        {".hidden", "hidden"},
        {cjk + ".txt", ""},
    };
    for (const auto& [name, expected] : cases) {
        SCOPED_TRACE(name);
        const HTTPResponse response = upload(body("UPB", {{name, "data"}}));
        ASSERT_EQ(response.statusCode, 200);
        const std::string saved = bodyJSON(response)["files"][0]["name"];
        if (!expected.empty()) {
            EXPECT_EQ(saved, expected);
        }
        EXPECT_LE(saved.size(), 255u);
        EXPECT_FALSE(saved.starts_with("."));
        EXPECT_EQ(saved.find('/'), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_regular_file(uploads.path() / saved));
    }
    // Nameless parts are "file", then numbered.
    const HTTPResponse nameless = upload(part("UPB", "", "1") + part("UPB", "", "2") + "--UPB--");
    EXPECT_EQ(bodyJSON(nameless)["files"][0]["name"], "file-1");
    EXPECT_EQ(bodyJSON(nameless)["files"][1]["name"], "file-2");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(uploads.path())) {
        EXPECT_EQ(entry.path().parent_path(), uploads.path()) << entry.path();
    }
}

TEST_F(UploadRouteTest, NothingToSaveIsRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"no delimiter here", "没有收到文件"},
        {"", "没有收到文件"},
        {body("UPB", {{"empty.txt", ""}}), "文件为空"},
    };
    for (const auto& [text, error] : cases) {
        const HTTPResponse response = upload(text);
        EXPECT_EQ(response.statusCode, 400);
        EXPECT_EQ(
            bodyJSON(response),
            nlohmann::json::parse(R"({"ok":false,"files":[],"clip":false,"error":")" + error + R"("})"));
    }
    EXPECT_TRUE(clipboard->log.lines().empty());
    EXPECT_TRUE(activity.empty());
}

TEST_F(UploadRouteTest, ARefusedClipboardShowsInTheReplyWithoutFailingTheUpload) {
    clipboard->setWritesSucceed(false);
    const nlohmann::json reply = bodyJSON(upload(body("UPB", {{"a.txt", "x"}})));
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["clip"], false);
    EXPECT_EQ(reply["clip_error"], FakeClipboardService::refusedError);
    EXPECT_EQ(reply["files"][0]["clip"], false);
}

// A part the disk refuses leaves nothing behind, not even its temporary file; the others are kept.
TEST_F(UploadRouteTest, AFailedWriteLeavesNoFileBehind) {
    std::filesystem::create_directories(uploads.path());
    const std::string large(256 * 1024, 'L');
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    const HTTPResponse response = upload(body("UPB", {{"big.bin", large}, {"small.txt", "fits"}}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_EQ(response.statusCode, 200);
    EXPECT_EQ(bodyJSON(response)["files"].size(), 1u);
    EXPECT_EQ(bodyJSON(response)["files"][0]["name"], "small.txt");
    EXPECT_EQ(folderNames(), std::set<std::string>{"small.txt"});

    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    std::signal(SIGXFSZ, SIG_IGN);
    const HTTPResponse failed = upload(body("UPB", {{"big.bin", large}}));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    EXPECT_EQ(bodyJSON(failed)["error"], "文件为空");
    EXPECT_EQ(folderNames(), std::set<std::string>{"small.txt"});
}

}  // namespace
}  // namespace tavlin
