#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "tests/clipboard/clipboard_fixtures.h"
#include "tests/support/fake_pasteboard.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

namespace fx = clipboard_fixtures;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const PasteboardItem userContent = {{"text/plain", "the user's own copy"}};

class ClipboardWriteTest : public ::testing::Test {
  protected:
    void SetUp() override { pasteboard->setForeignContent(userContent); }

    std::filesystem::path file(const std::string& name, const std::string& bytes) {
        const auto path = dir.path() / name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<std::string> types() { return pasteboard->types().value(); }

    std::shared_ptr<FakePasteboard> pasteboard = std::make_shared<FakePasteboard>();
    PasteboardClipboardService service{pasteboard, nullptr};
    TempDir dir;
};

TEST_F(ClipboardWriteTest, TextAndClearingReplaceTheContentInOneStep) {
    EXPECT_TRUE(service.writeString("héllo", 4));
    EXPECT_THAT(pasteboard->operations(), ElementsAre("WRITE text/plain"));
    EXPECT_EQ(pasteboard->string(), "héllo");
    EXPECT_TRUE(service.clear(4));
    EXPECT_THAT(types(), IsEmpty());
    EXPECT_EQ(service.pollChangeCount(), pasteboard->changeCount());
}

TEST_F(ClipboardWriteTest, RefusedWriteLeavesTheUserContent) {
    pasteboard->refuseWrites(true);
    EXPECT_FALSE(service.writeString("new", 4));
    EXPECT_EQ(service.writeImageData(fx::png(10, 10)).error, "剪贴板拒绝写入图片");
    EXPECT_EQ(service.writeImageData(fx::twoFrameGIF()).error, "剪贴板拒绝写入动态图片");
    EXPECT_EQ(service.writeFileReferences({file("a.txt", "a")}).error, "剪贴板拒绝写入文件引用");
    EXPECT_EQ(pasteboard->content(), userContent);
}

TEST_F(ClipboardWriteTest, StillImagesGoAsPNGWithATIFFOnlyUnderTheThresholds) {
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<std::string> types;
    };
    const std::vector<Case> cases = {
        {"small png", fx::png(500, 500), {"image/png", "image/tiff"}},
        {"2,560,000 pixels", fx::png(1600, 1600), {"image/png"}},
        {"tiff source", fx::tiff(30, 20), {"image/png", "image/tiff"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto fromFile = service.writeImageFile(file("picture.png", c.bytes));
        EXPECT_TRUE(fromFile.ok) << fromFile.error.value_or("");
        EXPECT_EQ(types(), c.types);
        const auto fromData = service.writeImageData(c.bytes);
        EXPECT_TRUE(fromData.ok) << fromData.error.value_or("");
        EXPECT_EQ(types(), c.types);
    }
    // An upright PNG is written with its own bytes.
    const auto own = fx::png(12, 12);
    ASSERT_TRUE(service.writeImageData(own).ok);
    EXPECT_EQ(pasteboard->data("image/png"), own);
}

TEST_F(ClipboardWriteTest, AnimatedGIFIsWrittenAsGIFWhateverItsName) {
    const auto path = file("moving.png", fx::twoFrameGIF());
    ASSERT_TRUE(service.writeImageFile(path).ok);
    EXPECT_THAT(types(), ElementsAre("image/gif", "text/uri-list", "x-special/gnome-copied-files"));
    EXPECT_EQ(pasteboard->data("image/gif"), fx::twoFrameGIF());
    EXPECT_EQ(pasteboard->fileURLs(), std::vector{path});

    ASSERT_TRUE(service.writeImageData(fx::twoFrameGIF()).ok);
    EXPECT_THAT(types(), ElementsAre("image/gif"));
}

TEST_F(ClipboardWriteTest, RefusalsByLimitNeverTouchTheClipboard) {
    const auto huge = dir.path() / "huge.png";
    std::filesystem::resize_file((std::ofstream(huge), huge), ClipboardService::defaultMaxFileBytes + 1);
    struct Case {
        const char* name;
        ClipboardService::WriteResult result;
        const char* error;
    };
    const std::vector<Case> cases = {
        {"8,001 × 8,000 file", service.writeImageFile(file("wide.png", fx::pngHeaderOnly(8001, 8000))),
         "图片分辨率过大"},
        {"8,001 × 8,000 bytes", service.writeImageData(fx::pngHeaderOnly(8001, 8000)), "图片分辨率过大"},
        {"100 MiB + 1 file", service.writeImageFile(huge), "图片文件太大（>100MB）"},
        {"100 MiB + 1 bytes",
         service.writeImageData(std::string(size_t(ClipboardService::defaultMaxFileBytes + 1), 'x')),
         "图片数据太大（>100MB）"},
        {"not an image", service.writeImageData("certainly not an image"), "无法解码图片"},
        {"unreadable file", service.writeImageFile(dir.path() / "missing.png"), "无法读取图片"},
        {"folder", service.writeImageFile(dir.path()), "无法读取图片"},
        {"no usable file", service.writeFileReferences({dir.path(), dir.path() / "missing"}),
         "没有可写入的文件"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(c.result.ok);
        EXPECT_EQ(c.result.error, c.error);
    }
    EXPECT_FALSE(PasteboardClipboardService::exceedsPixelLimit(fx::pngHeaderOnly(8000, 8000)));
    EXPECT_THAT(pasteboard->writes(), IsEmpty());
    EXPECT_EQ(pasteboard->content(), userContent);
}

TEST_F(ClipboardWriteTest, OneFileGoesAsImageDataAndReferencesInOneItem) {
    const auto photo = file("photo.png", fx::png(40, 40));
    EXPECT_TRUE(service.writeFiles({photo}));
    EXPECT_THAT(types(),
                ElementsAre("image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"));
    EXPECT_EQ(pasteboard->data("x-special/gnome-copied-files"), "copy\n" + fileURI(photo));

    // Only the reference when the image part is refused.
    pasteboard->refuseWrites(true, {"image/png"});
    EXPECT_TRUE(service.writeFiles({photo}));
    EXPECT_THAT(types(), ElementsAre("text/uri-list", "x-special/gnome-copied-files"));
    pasteboard->refuseWrites(false);

    // A file that is no image is a reference only.
    EXPECT_TRUE(service.writeFiles({file("notes.txt", "words")}));
    EXPECT_THAT(types(), ElementsAre("text/uri-list", "x-special/gnome-copied-files"));
}

TEST_F(ClipboardWriteTest, SeveralFilesAreWrittenOnceEachInOrder) {
    std::filesystem::create_directory(dir.path() / "a");
    const auto b = file("b.txt", "b");
    const auto c = file("c.txt", "c");
    std::filesystem::create_directory(dir.path() / "Slides.key");
    const auto urls = std::vector<std::filesystem::path>{c,
                                                         dir.path() / "a" / ".." / "b.txt",
                                                         b,
                                                         dir.path() / "a",
                                                         dir.path() / "gone",
                                                         dir.path() / "Slides.key"};
    EXPECT_TRUE(service.writeFiles(urls));
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector{c, b, dir.path() / "Slides.key"}));
    EXPECT_EQ(fileURLsOfURIList(*pasteboard->data("x-special/gnome-copied-files")), pasteboard->fileURLs());

    EXPECT_TRUE(service.writeFileReferences(urls).ok);
    EXPECT_EQ(pasteboard->fileURLs(), (std::vector{c, b, dir.path() / "Slides.key"}));
}

TEST_F(ClipboardWriteTest, CopyingAFileChoosesByKind) {
    const auto movie = file("clip.mov", "not really a movie");
    const auto copied = service.copyFileToPasteboard(movie, "application/octet-stream");
    EXPECT_EQ(copied.kind, "video");
    EXPECT_TRUE(copied.ok);
    EXPECT_THAT(types(), ElementsAre("text/uri-list", "x-special/gnome-copied-files"));

    const auto photo = file("photo.tif", fx::tiff(20, 20));
    const auto image = service.copyFileToPasteboard(photo, "");
    EXPECT_EQ(image.kind, "image");
    EXPECT_TRUE(image.ok);
    EXPECT_THAT(types(),
                ElementsAre("image/png", "image/tiff", "text/uri-list", "x-special/gnome-copied-files"));

    const auto missing = service.copyFileToPasteboard(dir.path() / "gone.jpg", "image/jpeg");
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.error, "无法读取图片");
}

}  // namespace
}  // namespace tavlin
