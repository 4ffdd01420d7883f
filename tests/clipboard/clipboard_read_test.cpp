#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include <QImageReader>
#include <nlohmann/json.hpp>

#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/clipboard/clipboard_routes.h"
#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "tests/clipboard/clipboard_fixtures.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fx = clipboard_fixtures;
constexpr int64_t maxFile = ClipboardService::defaultMaxFileBytes;
constexpr int64_t maxText = ClipboardService::defaultMaxTextBytes;

PasteboardRepresentation rep(std::string_view type, std::string bytes) {
    return {std::string(type), std::move(bytes)};
}

struct ReadCase {
    const char* name;
    PasteboardItem content;
    ClipboardKind kind;
    const char* mimeType;
    const char* fileName;
    int64_t byteCount;
    // The bytes are no image, so a read with data would deliver them differently.
    bool metadataOnly = false;
};

class ClipboardReadTest : public ::testing::Test {
  protected:
    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    PasteboardClipboardService service{pasteboard, nullptr};
    TempDir dir;
};

TEST_F(ClipboardReadTest, PicksTheBestRepresentationAboveItsMinimumSize) {
    const std::string pngBytes = fx::png(8, 8);
    const std::vector<ReadCase> cases = {
        {"gif first",
         {rep(pasteboard_type::png, pngBytes), rep(pasteboard_type::gif, std::string(14, 'g'))},
         ClipboardKind::image,
         "image/gif",
         "mac-clipboard.gif",
         14},
        {"gif of 13 bytes skipped",
         {rep(pasteboard_type::gif, std::string(13, 'g')), rep(pasteboard_type::png, std::string(64, 'p'))},
         ClipboardKind::image,
         "image/png",
         "mac-clipboard.png",
         64},
        {"png of 63 bytes skipped",
         {rep(pasteboard_type::png, std::string(63, 'p')), rep(pasteboard_type::text, "hello")},
         ClipboardKind::text,
         "text/plain; charset=utf-8",
         "clipboard.txt",
         5},
        {"tiff without text",
         {rep(pasteboard_type::tiff, std::string(64, 't'))},
         ClipboardKind::image,
         "image/png",
         "mac-clipboard.png",
         64,
         true},
        {"tiff of 63 bytes skipped",
         {rep(pasteboard_type::tiff, std::string(63, 't'))},
         ClipboardKind::empty,
         "application/octet-stream",
         "",
         0},
        {"tiff under text is not taken",
         {rep(pasteboard_type::tiff, std::string(64, 't')), rep(pasteboard_type::text, "words")},
         ClipboardKind::text,
         "text/plain; charset=utf-8",
         "clipboard.txt",
         5},
        {"rtf before html",
         {rep(pasteboard_type::html, std::string(20, 'h')), rep(pasteboard_type::rtf, std::string(20, 'r'))},
         ClipboardKind::rtf,
         "application/rtf",
         "mac-clipboard.rtf",
         20},
        {"rtf as application/rtf",
         {rep(pasteboard_type::rtfAlternative, std::string(25, 'r'))},
         ClipboardKind::rtf,
         "application/rtf",
         "mac-clipboard.rtf",
         25},
        {"rtf of 19 bytes skipped",
         {rep(pasteboard_type::rtf, std::string(19, 'r')), rep(pasteboard_type::html, std::string(20, 'h'))},
         ClipboardKind::html,
         "text/html",
         "mac-clipboard.html",
         20},
        {"html of 19 bytes skipped",
         {rep(pasteboard_type::html, std::string(19, 'h')), rep(pasteboard_type::text, "x")},
         ClipboardKind::text,
         "text/plain; charset=utf-8",
         "clipboard.txt",
         1},
        {"nothing", {}, ClipboardKind::empty, "application/octet-stream", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->setForeignContent(c.content);
        for (const bool includeData : {false, true}) {
            if (includeData && c.metadataOnly) continue;
            const auto payload = service.readPayload(maxFile, maxText, includeData);
            EXPECT_EQ(payload.kind, c.kind);
            EXPECT_EQ(payload.ok, c.kind != ClipboardKind::empty);
            EXPECT_EQ(payload.mimeType, c.mimeType);
            EXPECT_EQ(payload.fileName, c.fileName);
            EXPECT_EQ(payload.changeCount, pasteboard->changeCount());
            EXPECT_EQ(payload.byteCount, c.byteCount);
            EXPECT_EQ(payload.data.has_value(),
                      includeData && c.kind != ClipboardKind::empty && c.kind != ClipboardKind::text);
        }
    }
}

TEST_F(ClipboardReadTest, TextBecomesAFileAboveTheTextLimit) {
    for (const int64_t size : {maxText, maxText + 1}) {
        SCOPED_TRACE(size);
        const std::string text(size_t(size), 'a');
        pasteboard->setForeignContent({rep(pasteboard_type::text, text)});
        const auto payload = service.readPayload(maxFile, maxText, true);
        EXPECT_TRUE(payload.ok);
        EXPECT_EQ(payload.byteCount, size);
        EXPECT_EQ(payload.fileName, "clipboard.txt");
        if (size == maxText) {
            EXPECT_EQ(payload.kind, ClipboardKind::text);
            EXPECT_EQ(payload.text, text);
            EXPECT_FALSE(payload.data);
        } else {
            EXPECT_EQ(payload.kind, ClipboardKind::file);
            EXPECT_FALSE(payload.text);
            EXPECT_EQ(payload.data, text);
        }
    }
}

TEST_F(ClipboardReadTest, ContentAboveTheLimitIsRefusedWithoutBeingCopied) {
    // What another program offers is measured only when fetched: the metadata reply and the
    // download both learn the size before any byte is handed out.
    constexpr int64_t offered = 200 * 1'048'576;
    struct Case {
        std::string_view type;
        const char* kind;
    };
    const std::vector<Case> cases = {
        {pasteboard_type::png, "image"}, {pasteboard_type::gif, "image"}, {pasteboard_type::tiff, "image"},
        {pasteboard_type::html, "html"}, {pasteboard_type::rtf, "rtf"},   {pasteboard_type::text, "file"},
    };
    SharingContext context;
    context.clipboard = std::shared_ptr<ClipboardService>(&service, [](ClipboardService*) {});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        pasteboard->setOfferedByAnotherProgram(std::string(c.type), offered);
        const int64_t before = pasteboard->bytesHandedOut();

        const auto metadata = nlohmann::json::parse(handleClipboardMetadata(context).body);
        EXPECT_EQ(metadata["ok"], false);
        EXPECT_EQ(metadata["kind"], c.kind);
        EXPECT_EQ(metadata["bytes"], offered);
        EXPECT_EQ(metadata["error"], "文件太大（>100MB）");
        EXPECT_FALSE(metadata.contains("text"));

        const HTTPResponse got = handleClipboardGet(context);
        EXPECT_EQ(got.statusCode, 200);
        const auto reply = nlohmann::json::parse(got.body);
        EXPECT_EQ(reply["ok"], false);
        EXPECT_EQ(reply["kind"], c.kind);
        EXPECT_EQ(reply["bytes"], offered);
        EXPECT_EQ(reply["error"], "文件太大（>100MB）");
        EXPECT_EQ(pasteboard->bytesHandedOut(), before) << "bytes above the limit were copied";
    }

    // At the limit the bytes come; one more and none do.
    constexpr int64_t limit = 1000;
    for (const int64_t size : {limit, limit + 1}) {
        SCOPED_TRACE(size);
        pasteboard->setOfferedByAnotherProgram(std::string(pasteboard_type::png), size);
        const int64_t before = pasteboard->bytesHandedOut();
        const auto payload = service.readPayload(limit, maxText, true);
        EXPECT_EQ(payload.ok, size == limit);
        EXPECT_EQ(payload.byteCount, size);
        EXPECT_EQ(payload.data.has_value(), size == limit);
        EXPECT_EQ(pasteboard->bytesHandedOut() - before, size == limit ? limit : 0);
    }
}

TEST_F(ClipboardReadTest, MetadataFetchesAnotherProgramsContentOnceForEachChange) {
    SharingContext context;
    context.clipboard = std::shared_ptr<ClipboardService>(&service, [](ClipboardService*) {});
    auto reads = [&](std::string_view type) {
        const auto operations = pasteboard->operations();
        return std::ranges::count(operations, "READ " + std::string(type));
    };
    struct Case {
        std::string_view type;
        int64_t size;
        const char* kind;
        int64_t bytes;
    };
    const std::vector<Case> cases = {
        {pasteboard_type::png, 5000, "image", 5000},
        {pasteboard_type::html, 20, "html", 20},
        {pasteboard_type::rtf, 3000, "rtf", 3000},
        // Below the minimum size of its kind a representation does not count.
        {pasteboard_type::png, 63, "empty", 0},
        {pasteboard_type::html, 19, "empty", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.size));
        pasteboard->setOfferedByAnotherProgram(std::string(c.type), c.size);
        const auto before = reads(c.type);
        for (int ask = 0; ask < 3; ++ask) {
            const auto metadata = nlohmann::json::parse(handleClipboardMetadata(context).body);
            EXPECT_EQ(metadata["ok"], true);
            EXPECT_EQ(metadata["kind"], c.kind);
            EXPECT_EQ(metadata["bytes"], c.bytes);
        }
        EXPECT_EQ(reads(c.type) - before, 1);
    }
}

TEST_F(ClipboardReadTest, AReadTheOwnerDidNotAnswerIsAnErrorAndNotAnEmptyClipboard) {
    SharingContext context;
    context.clipboard = std::shared_ptr<ClipboardService>(&service, [](ClipboardService*) {});
    pasteboard->setForeignContent({rep(pasteboard_type::html, "<p>twenty bytes or more</p>")});
    pasteboard->setUnanswered(true);
    for (const bool includeData : {false, true}) {
        const auto payload = service.readPayload(maxFile, maxText, includeData);
        EXPECT_FALSE(payload.ok);
        EXPECT_EQ(payload.kind, ClipboardKind::empty);
        EXPECT_EQ(payload.error, "clipboard-timeout");
        EXPECT_FALSE(payload.isEmptyClipboard());
    }
    EXPECT_EQ(nlohmann::json::parse(handleClipboardMetadata(context).body),
              nlohmann::json::parse(R"({"ok":false,"kind":"empty","change_count":1,
                  "mime_type":"application/octet-stream","bytes":0,"error":"clipboard-timeout"})"));
    const auto got = nlohmann::json::parse(handleClipboardGet(context).body);
    EXPECT_EQ(got["ok"], false);
    EXPECT_EQ(got["error"], "clipboard-timeout");

    pasteboard->setUnanswered(false);
    const auto metadata = nlohmann::json::parse(handleClipboardMetadata(context).body);
    EXPECT_EQ(metadata["ok"], true);
    EXPECT_EQ(metadata["kind"], "html");
    EXPECT_EQ(metadata["bytes"], 27);
}

TEST_F(ClipboardReadTest, RotatedTIFFIsDeliveredAsAnUprightPNG) {
    const int allocationLimit = QImageReader::allocationLimit();
    pasteboard->setForeignContent(
        {rep(pasteboard_type::tiff, fx::tiff(40, 20, QImageIOHandler::TransformationRotate90))});
    const auto payload = service.readPayload(maxFile, maxText, true);
    ASSERT_TRUE(payload.data);
    EXPECT_EQ(payload.mimeType, "image/png");
    EXPECT_EQ(payload.byteCount, int64_t(payload.data->size()));
    ASSERT_EQ(fx::imageSize(*payload.data), QSize(20, 40));
    // Turned a quarter clockwise, the red left half is on top.
    EXPECT_EQ(fx::pixelAt(*payload.data, 10, 2), qRgb(255, 0, 0));
    EXPECT_EQ(fx::pixelAt(*payload.data, 10, 37), qRgb(0, 0, 255));

    // A TIFF that does not convert goes as it is.
    const std::string unreadable(100, 't');
    pasteboard->setForeignContent({rep(pasteboard_type::tiff, unreadable)});
    const auto raw = service.readPayload(maxFile, maxText, true);
    EXPECT_EQ(raw.mimeType, "image/tiff");
    EXPECT_EQ(raw.fileName, "mac-clipboard.tif");
    EXPECT_EQ(raw.data, unreadable);
    // Decoding leaves Qt's process-wide limit to the catalogues as it found it.
    EXPECT_EQ(QImageReader::allocationLimit(), allocationLimit);
}

TEST_F(ClipboardReadTest, CopiedFilesAreNamedAndTypedByTheirPath) {
    std::ofstream(dir.path() / "notes.PDF") << "%PDF-1.4 content";
    std::ofstream(dir.path() / "data.zzq") << "odd";
    std::ofstream(dir.path() / "photo.jpg") << "jpeg bytes";
    std::filesystem::create_symlink(dir.path() / "photo.jpg", dir.path() / "shortcut");
    std::filesystem::create_directory(dir.path() / "folder");
    struct Case {
        std::filesystem::path path;
        const char* name;
        const char* extension;
        const char* mimeType;
    };
    const std::vector<Case> cases = {
        {dir.path() / "notes.PDF", "notes.PDF", "pdf", "application/pdf"},
        {dir.path() / "data.zzq", "data.zzq", "zzq", "application/octet-stream"},
        // Without an extension of its own, the link takes its target's.
        {dir.path() / "shortcut", "shortcut", "jpg", "image/jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard->setForeignContent(
            {rep(pasteboard_type::uriList, uriListOf({c.path})), rep(pasteboard_type::text, "names")});
        const auto payload = service.readPayload(maxFile, maxText, true);
        EXPECT_TRUE(payload.ok);
        EXPECT_EQ(payload.kind, ClipboardKind::file);
        EXPECT_EQ(payload.fileName, c.name);
        EXPECT_EQ(payload.fileExtension, c.extension);
        EXPECT_EQ(payload.mimeType, c.mimeType);
        std::ifstream file(c.path);
        const std::string contents((std::istreambuf_iterator<char>(file)), {});
        EXPECT_EQ(payload.data, contents);
        EXPECT_EQ(payload.byteCount, int64_t(contents.size()));
    }

    // A folder falls through to what else there is.
    pasteboard->setForeignContent({rep(pasteboard_type::uriList, uriListOf({dir.path() / "folder"})),
                                   rep(pasteboard_type::html, "<b>twenty bytes or more</b>")});
    EXPECT_EQ(service.readPayload(maxFile, maxText, false).kind, ClipboardKind::html);
}

TEST_F(ClipboardReadTest, FileAboveTheLimitIsReportedTooLargeAndNeverOpened) {
    const auto big = dir.path() / "movie.mov";
    std::filesystem::resize_file((std::ofstream(big), big), 150'000'000);
    pasteboard->setForeignContent({rep(pasteboard_type::uriList, uriListOf({big}))});

    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, big.c_str(), IN_OPEN), 0);
    for (const bool includeData : {false, true}) {
        const auto payload = service.readPayload(maxFile, maxText, includeData);
        EXPECT_FALSE(payload.ok);
        EXPECT_EQ(payload.kind, ClipboardKind::file);
        EXPECT_EQ(payload.byteCount, 150'000'000);
        EXPECT_EQ(payload.mimeType, "application/octet-stream");
        EXPECT_EQ(payload.error, "文件太大（>100MB）");
        EXPECT_FALSE(payload.data);
    }
    char events[256];
    EXPECT_LT(::read(watch, events, sizeof events), 0) << "the file was opened";
    ::close(watch);
}

TEST_F(ClipboardReadTest, FileThatCannotBeReadIsAFailureNotAnEmptyClipboard) {
    // The kernel lists it as a regular file, yet reading its start fails.
    pasteboard->setForeignContent({rep(pasteboard_type::uriList, "file:///proc/self/mem\r\n")});
    const auto payload = service.readPayload(maxFile, maxText, true);
    EXPECT_FALSE(payload.ok);
    EXPECT_EQ(payload.kind, ClipboardKind::file);
    EXPECT_EQ(payload.error, "文件不存在或已失效");
}

TEST_F(ClipboardReadTest, ImageDataForTheScreenshotPrefersPNGAndRecordsItsCount) {
    pasteboard->setForeignContent({rep(pasteboard_type::tiff, std::string(600, 't')),
                                   rep(pasteboard_type::png, std::string(511, 'p'))});
    const auto tiff = service.readImageData(512);
    ASSERT_TRUE(tiff);
    EXPECT_FALSE(tiff->isPNG);
    EXPECT_EQ(service.lastKnownChangeCount(), pasteboard->changeCount());

    pasteboard->setForeignContent({rep(pasteboard_type::tiff, std::string(600, 't')),
                                   rep(pasteboard_type::png, std::string(512, 'p'))});
    const auto png = service.readImageData(512);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->isPNG);
    EXPECT_EQ(png->bytes.size(), 512u);

    const int64_t before = service.lastKnownChangeCount();
    pasteboard->setForeignContent({rep(pasteboard_type::text, "no image")});
    EXPECT_FALSE(service.readImageData(512));
    EXPECT_EQ(service.lastKnownChangeCount(), before);
}

}  // namespace
}  // namespace tavlin
