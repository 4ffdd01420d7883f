// Raw downloads: the ASCII fallback name on its own, then downloads by a simulated phone over
// loopback from a fake document catalogue.
#include "TavlinMac/transport/http/http_raw_download.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "kit/crypto.h"
#include "tests/support/stream_transfer_rig.h"

namespace tavlin {
namespace {

std::string randomContent(size_t count) {
    std::mt19937 random(42);
    std::string out(count, '\0');
    for (char& c : out) c = static_cast<char>(random());
    return out;
}

bool isPrintableASCIIWithoutQuotes(std::string_view text) {
    for (char c : text) {
        if (c < 0x20 || c > 0x7E || c == '"' || c == '\\') return false;
    }
    return true;
}

TEST(RawDownloadName, AsciiFallbackHoldsOnlyPrintableASCII) {
    const std::pair<std::string, std::string> cases[] = {
        {"report.pdf", "report.pdf"}, {"报告.pdf", "__.pdf"}, {"报告", "file"},
        {"报告.文档", "file"},        {"报告._", "file._"},   {"a\"b\\c.txt", "a_b_c.txt"},
        {"del\x7f.txt", "del_.txt"},  {"é.txt", "_.txt"},     {"tab\there", "tab_here"},
        {"bad\xff.txt", "bad_.txt"},  {"...", "file"},        {"", "file"},
    };
    for (const auto& [name, expected] : cases) {
        const std::string fallback = asciiFallbackFileName(name);
        EXPECT_EQ(fallback, expected) << name;
        EXPECT_TRUE(isPrintableASCIIWithoutQuotes(fallback)) << name;
    }
}

class RawDownloadTest : public ::testing::Test {
  protected:
    StreamTransferRig rig;

    void SetUp() override { ASSERT_TRUE(rig.reconnect()); }

    std::optional<PhoneResponse> download(const std::string& id) {
        return rig.phone.request("GET", "/api/v2/macfiles/raw?id=" + CVCrypto::percentEncode(id));
    }

    void expectRefusal(const std::optional<PhoneResponse>& response, int status, const std::string& error) {
        ASSERT_TRUE(response.has_value()) << error;
        EXPECT_EQ(response->status, status) << error;
        EXPECT_EQ(jsonError(response), error);
        // The answer keeps the connection: the next request is served on it.
        EXPECT_EQ(*response->header("connection"), "keep-alive");
        auto next = rig.phone.request("GET", "/api/v2/ping");
        ASSERT_TRUE(next.has_value()) << error;
        EXPECT_EQ(next->status, 200);
    }
};

TEST_F(RawDownloadTest, StreamsTheFileWithSafeNamesInTheHead) {
    struct Case {
        std::string name;
        std::string fallback;
        std::string encoded;
    };
    const Case cases[] = {
        {"report.pdf", "report.pdf", "report.pdf"},
        {"报告 2024.pdf", "__ 2024.pdf", "%E6%8A%A5%E5%91%8A%202024.pdf"},
        // Path, quote, line breaks: one component, nothing that could end a header line.
        {"../x\r\nX-Injected: 1\".txt", "x__X-Injected_ 1_.txt", "x__X-Injected_%201_.txt"},
        {"报告", "file", "%E6%8A%A5%E5%91%8A"},
    };
    const std::string content = randomContent(700'000);  // several chunks
    int id = 0;
    for (const auto& c : cases) {
        const std::string fileID = "doc-" + std::to_string(++id);
        rig.catalogue->addFile(fileID, rig.catalogueDirectory, c.name, content, "application/pdf");
        auto response = download(fileID);
        ASSERT_TRUE(response.has_value()) << c.name;
        ASSERT_EQ(response->status, 200) << c.name;
        EXPECT_EQ(response->body, content);
        EXPECT_EQ(*response->header("content-type"), "application/pdf");
        EXPECT_EQ(*response->header("content-length"), std::to_string(content.size()));
        EXPECT_EQ(*response->header("content-disposition"),
                  "attachment; filename=\"" + c.fallback + "\"; filename*=UTF-8''" + c.encoded);
        EXPECT_EQ(*response->header("x-file-name-utf8"), c.encoded);
        EXPECT_EQ(*response->header("cache-control"), "private, max-age=60");
        EXPECT_EQ(*response->header("connection"), "keep-alive");
        EXPECT_EQ(response->header("x-injected"), nullptr);
    }
    EXPECT_EQ(rig.fileAccesses(), static_cast<int>(std::size(cases)));
    const auto lookups = rig.catalogue->lookups();
    ASSERT_EQ(lookups.size(), std::size(cases));
    EXPECT_EQ(lookups[0].id, "doc-1");
    EXPECT_EQ(lookups[0].maxBytes, 524'288'000);
}

TEST_F(RawDownloadTest, EmptyFileAndCloseWhenAsked) {
    rig.catalogue->addFile("empty", rig.catalogueDirectory, "empty.txt", "", "text/plain");
    auto response = download("empty");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->status, 200);
    EXPECT_EQ(*response->header("content-length"), "0");
    EXPECT_EQ(response->body, "");

    response = rig.phone.request("GET", "/api/v2/macfiles/raw?id=empty", "", {}, {{"Connection", "close"}});
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(*response->header("connection"), "close");
    EXPECT_TRUE(rig.phone.waitForClose());
}

TEST_F(RawDownloadTest, IdsOutsideTheCatalogueAreRefused) {
    const auto secret = rig.catalogue->addFile("real", rig.catalogueDirectory, "real.txt", "real");
    const std::string ids[] = {"..",      "../..", "../../etc/passwd", "/etc/passwd", secret.string(),
                               "real/..", "REAL"};
    for (const auto& id : ids) {
        expectRefusal(download(id), 404, "文件不存在或已失效");
    }
    expectRefusal(rig.phone.request("GET", "/api/v2/macfiles/raw"), 404, "文件不存在或已失效");
    expectRefusal(rig.phone.request("GET", "/api/v2/macfiles/raw?id="), 404, "文件不存在或已失效");
    // The catalogue was asked with each id exactly as sent and found none of them.
    const auto lookups = rig.catalogue->lookups();
    ASSERT_EQ(lookups.size(), std::size(ids));
    for (size_t i = 0; i < lookups.size(); ++i) EXPECT_EQ(lookups[i].id, ids[i]);
    EXPECT_EQ(rig.fileAccesses(), 0);
}

TEST_F(RawDownloadTest, RefusalsOfTheCatalogueAndTheSetting) {
    rig.catalogue->add("huge", {rig.catalogueDirectory / "huge.bin", "application/octet-stream", "huge.bin",
                                int64_t{600} << 20});
    expectRefusal(download("huge"), 413, "文件太大（>500MB）");

    // An entry whose file is gone, or is not a regular file, counts as missing; its staged copy goes.
    const auto staged = rig.catalogueDirectory / "staged.zip";
    std::ofstream(staged) << "zip";
    rig.catalogue->add("gone",
                       {rig.catalogueDirectory / "gone.bin", "application/zip", "gone.zip", 3, staged});
    expectRefusal(download("gone"), 404, "文件不存在或已失效");
    EXPECT_FALSE(std::filesystem::exists(staged));
    rig.catalogue->add("folder", {rig.catalogueDirectory, "application/octet-stream", "folder", 0});
    expectRefusal(download("folder"), 404, "文件不存在或已失效");

    rig.catalogue->addFile("doc", rig.catalogueDirectory, "doc.txt", "doc");
    rig.allowBrowsing.withLock([](bool& allow) { allow = false; });
    const size_t lookupsBefore = rig.catalogue->lookups().size();
    expectRefusal(download("doc"), 403, "disabled_on_mac");
    EXPECT_EQ(rig.catalogue->lookups().size(), lookupsBefore);
    EXPECT_EQ(rig.fileAccesses(), 0);
}

TEST_F(RawDownloadTest, StagedCopyIsRemovedAfterTheTransfer) {
    const auto staged = rig.catalogueDirectory / "bundle.zip";
    std::ofstream(staged) << "zipped bundle";
    rig.catalogue->add("bundle", {staged, "application/zip", "Bundle.app.zip", std::nullopt, staged});
    auto response = download("bundle");
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->body, "zipped bundle");
    // Once the next request on the connection is answered, the transfer has ended.
    ASSERT_TRUE(rig.phone.request("GET", "/api/v2/ping").has_value());
    EXPECT_FALSE(std::filesystem::exists(staged));
}

TEST_F(RawDownloadTest, FileShorterThanAnnouncedEndsTheConnection) {
    const auto path =
        rig.catalogue->addFile("shrunk", rig.catalogueDirectory, "shrunk.bin", randomContent(300'000));
    rig.catalogue->add("shrunk", {path, "application/octet-stream", "shrunk.bin", 1'000'000});
    ASSERT_TRUE(rig.phone.send(rig.phone.buildRequest("GET", "/api/v2/macfiles/raw?id=shrunk")));
    const std::string received = rig.phone.readAvailable(1.0);
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(received.find("Content-Length: 1000000\r\n"), std::string::npos);
    EXPECT_EQ(received.size() - (received.find("\r\n\r\n") + 4), 300'000u);
    EXPECT_TRUE(rig.phone.waitForClose());
}

}  // namespace
}  // namespace tavlin
