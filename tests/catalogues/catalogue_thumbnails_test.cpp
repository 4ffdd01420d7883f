// Thumbnails and originals of both catalogues: clamps and cache keys, cache hits and misses after a
// rewrite, orientation, damaged files, and document pictures from the desktop's thumbnail cache.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <QImageReader>
#include <cmath>
#include <future>
#include <limits>
#include <nlohmann/json.hpp>

#include "TavlinMac/api/catalogue_routes.h"
#include "TavlinMac/api/inline_routes.h"
#include "TavlinMac/catalogues/catalogue_images.h"
#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "TavlinMac/catalogues/mac_media_catalogue.h"
#include "TavlinMac/catalogues/thumbnail_cache.h"
#include "TavlinMac/catalogues/thumbnail_workers.h"
#include "base/serial_queue.h"
#include "tests/catalogues/catalogue_home.h"
#include "tests/catalogues/image_fixtures.h"
#include "tests/clipboard/clipboard_fixtures.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(ThumbnailRequestTest, ClampsAndKeys) {
    struct Case {
        int64_t maxPixel;
        double quality;
        int64_t largest;
        double fallback;
        std::string key;
    };
    const Case cases[] = {
        {400, kNaN, 2800, 0.82, "id@400@82@5@9"},
        {400, kNaN, 1800, 0.8, "id@400@80@5@9"},
        {50, 0.1, 2800, 0.82, "id@120@30@5@9"},
        {5000, 1.0, 2800, 0.82, "id@2800@96@5@9"},
        {5000, 0.825, 1800, 0.8, "id@1800@83@5@9"},
        {300, std::numeric_limits<double>::infinity(), 1800, 0.8, "id@300@80@5@9"},
    };
    for (const auto& c : cases) {
        const ThumbnailRequest request = clampThumbnailRequest(c.maxPixel, c.quality, c.largest, c.fallback);
        EXPECT_EQ(thumbnailCacheKey("id", request, 5, 9), c.key) << c.maxPixel << " " << c.quality;
    }
}

TEST(ThumbnailCacheTest, EvictsTheLeastRecentlyUsedByCountAndCost) {
    ThumbnailCache cache(2, 10);
    cache.store("a", "1234");
    cache.store("b", "1234");
    ASSERT_TRUE(cache.find("a"));  // a is now the most recent
    cache.store("c", "12");
    EXPECT_FALSE(cache.find("b"));
    cache.store("d", "123456");  // 4 + 2 + 6 > 10: the oldest go until it fits
    EXPECT_TRUE(cache.find("d"));
    EXPECT_FALSE(cache.find("a"));
    cache.store("huge", std::string(11, 'x'));  // never fits
    EXPECT_FALSE(cache.find("huge"));
}

// Every job answers exactly once; the answers by job, in the order they came.
struct Answers {
    std::mutex mutex;
    std::vector<std::pair<int, std::optional<std::string>>> got;

    ThumbnailWorkers::Completion of(int job) {
        return [this, job](std::optional<std::string> bytes) {
            std::lock_guard lock(mutex);
            got.emplace_back(job, std::move(bytes));
        };
    }
    size_t count() {
        std::lock_guard lock(mutex);
        return got.size();
    }
    std::vector<std::pair<int, std::optional<std::string>>> all() {
        std::lock_guard lock(mutex);
        auto sorted = got;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }
};

TEST(ThumbnailWorkersTest, StuckJobsAnswerNothingAtTheTimeOutWithoutHoldingTheCaller) {
    auto clock = std::make_shared<ManualClock>();
    Answers answers;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> started{0};
    std::atomic<bool> waitingJobRan{false};
    {
        ThumbnailWorkers workers("test.thumbnails", std::chrono::milliseconds(5000), clock);
        workers.submit([] { return std::optional<std::string>("made"); }, answers.of(0));
        ASSERT_TRUE(waitUntil([&] { return answers.count() == 1; }));

        // Both workers stuck; a third job still goes in at once and waits.
        for (const int job : {1, 2}) {
            workers.submit(
                [&, released] {
                    ++started;
                    released.wait();
                    return std::optional<std::string>("late");
                },
                answers.of(job));
        }
        ASSERT_TRUE(waitUntil([&] { return started == 2; }));
        workers.submit(
            [&] {
                waitingJobRan = true;
                return std::optional<std::string>("never");
            },
            answers.of(3));
        EXPECT_EQ(answers.count(), 1u);

        clock->advance(5.0);
        ASSERT_TRUE(waitUntil([&] { return answers.count() == 4; }));
        release.set_value();
        // Waits for the stuck jobs; their late results go nowhere.
        workers.stop();
        workers.submit([] { return std::optional<std::string>("after"); }, answers.of(4));
    }
    EXPECT_FALSE(waitingJobRan) << "a job whose time ran out while it waited was started";
    const std::vector<std::pair<int, std::optional<std::string>>> expected = {
        {0, "made"}, {1, std::nullopt}, {2, std::nullopt}, {3, std::nullopt}, {4, std::nullopt}};
    EXPECT_EQ(answers.all(), expected);
}

class CatalogueThumbnailTest : public ::testing::Test {
  protected:
    CatalogueHome home;
    MacMediaCatalogue media{{{{MacMediaFolder::desktop, home.desktop}}}};
    MacFileCatalogue files{{{{MacMediaFolder::documents, home.documents}}}, home.staging};

    std::string mediaID(const std::string& name) {
        for (const auto& item : media.list(MacMediaFolder::all, 150).items) {
            if (item.name == name) return item.id;
        }
        return {};
    }
    std::string fileID(const std::string& name) {
        for (const auto& item :
             files.list(MacMediaFolder::all, std::nullopt, MacFileCategory::all, 150).items) {
            if (item.name == name) return item.id;
        }
        return {};
    }

    // A picture in the desktop's thumbnail cache for path, as a file manager leaves it.
    void cacheThumbnail(const std::filesystem::path& path, const std::string& mtime,
                        const char* size = "large", bool transparent = false) {
        QImage picture(64, 48, QImage::Format_ARGB32);
        picture.fill(transparent ? QColor(0, 0, 0, 0) : QColor(20, 200, 20));
        if (transparent) {
            QPainter painter(&picture);
            painter.fillRect(0, 0, 32, 48, QColor(20, 200, 20));
        }
        const std::string uri = thumbnailCacheURI(canonicalCataloguePath(path));
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        EVP_Digest(uri.data(), uri.size(), digest, &length, EVP_md5(), nullptr);
        char hex[3];
        std::string name;
        for (unsigned int i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, "%02x", digest[i]);
            name += hex;
        }
        writeFile(home.home / ".cache" / "thumbnails" / size / (name + ".png"),
                  pngWithText(picture, {{"Thumb::URI", uri}, {"Thumb::MTime", mtime}}));
    }
};

TEST_F(CatalogueThumbnailTest, CacheHitsUntilTheFileChanges) {
    const std::filesystem::path photo = home.desktop / "photo.png";
    writeFile(photo, encoded(twoColourImage(400, 200), "png"));
    setModified(photo, 1'700'000'000.25);
    const std::string id = mediaID("photo.png");
    const auto first = media.thumbnailJPEG(id, 100, 0.8);  // clamped to 120
    ASSERT_TRUE(first);
    const QImage small = decodedJPEG(*first);
    EXPECT_EQ(small.width(), 120);
    EXPECT_EQ(small.height(), 60);

    // Same size and modification time: the cache answers without reading the (now damaged) file.
    const auto size = std::filesystem::file_size(photo);
    writeFile(photo, std::string(size, 'x'));
    setModified(photo, 1'700'000'000.25);
    EXPECT_EQ(media.thumbnailJPEG(id, 120, 0.8), first);
    EXPECT_FALSE(media.thumbnailJPEG(id, 121, 0.8));  // another size is another key: damaged, none

    // A rewrite gives a new key and a new picture.
    writeFile(photo, encoded(twoColourImage(200, 400), "png"));
    const auto rewritten = media.thumbnailJPEG(id, 120, 0.8);
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(decodedJPEG(*rewritten).size(), QSize(60, 120));
}

TEST_F(CatalogueThumbnailTest, OrientationIsAppliedAndDamagedPicturesGiveNone) {
    writeFile(home.desktop / "turned.jpg", jpegWithOrientation(twoColourImage(80, 40), 6));
    writeFile(home.desktop / "damaged.png", std::string(1000, 'x'));
    const auto turned = media.thumbnailJPEG(mediaID("turned.jpg"), 400, 0.9);
    ASSERT_TRUE(turned);
    const QImage upright = decodedJPEG(*turned);
    ASSERT_EQ(upright.size(), QSize(40, 80));
    // A quarter turn clockwise puts the left (red) half on top.
    EXPECT_TRUE(isReddish(upright.pixel(20, 10)));
    EXPECT_TRUE(isBluish(upright.pixel(20, 70)));
    EXPECT_FALSE(media.thumbnailJPEG(mediaID("damaged.png"), 400, 0.9));

    writeFile(home.documents / "damaged.png", std::string(1000, 'x'));
    cacheThumbnail(home.documents / "damaged.png", "0");  // never consulted for a picture
    EXPECT_FALSE(files.thumbnailNow(fileID("damaged.png"), 400, 0.9));
    EXPECT_FALSE(media.thumbnailJPEG("never-listed", 400, 0.9));
}

TEST_F(CatalogueThumbnailTest, DocumentsTakeTheDesktopCachePictureOnlyWhenItMatches) {
    const std::filesystem::path pdf = home.documents / "report.pdf";
    writeFile(pdf, "%PDF-1.4 not really");
    setModified(pdf, 1'700'000'123);
    const std::string id = fileID("report.pdf");
    EXPECT_FALSE(files.thumbnailNow(id, 400, 0.8));  // nothing cached, nothing generated

    cacheThumbnail(pdf, "1700000000", "x-large");  // stale
    EXPECT_FALSE(files.thumbnailNow(id, 400, 0.8));
    cacheThumbnail(pdf, "1700000123", "normal", true);
    std::promise<std::optional<std::string>> made;
    files.thumbnail(id, 400, 0.8, [&](std::optional<std::string> bytes) { made.set_value(std::move(bytes)); });
    const std::optional<std::string> jpeg = made.get_future().get();
    ASSERT_TRUE(jpeg);
    const QImage picture = decodedJPEG(*jpeg);
    EXPECT_EQ(picture.size(), QSize(64, 48));
    const QRgb transparentPart = picture.pixel(60, 24);  // flattened on white
    EXPECT_GT(qRed(transparentPart), 240);
    EXPECT_GT(qBlue(transparentPart), 240);
    EXPECT_GT(qGreen(picture.pixel(4, 24)), 150);
}

TEST_F(CatalogueThumbnailTest, HostileDownloadsAnswerWithoutHoldingTheRouteQueue) {
    const int allocationLimit = QImageReader::allocationLimit();
    // 20,000 × 20,000 by its header, a few bytes on disk; a WebP cut off half-way.
    writeFile(home.downloads / "huge.png", clipboard_fixtures::pngHeaderOnly(20'000, 20'000));
    const std::string webp = encoded(twoColourImage(300, 200), "webp");
    ASSERT_GT(webp.size(), 100u);
    writeFile(home.downloads / "cut.webp", webp.substr(0, webp.size() / 2));
    writeFile(home.downloads / "fine.png", encoded(twoColourImage(300, 200), "png"));

    InlineRouteContext context;
    context.files = std::make_shared<MacFileCatalogue>(
        std::vector<std::pair<MacMediaFolder, std::filesystem::path>>{{MacMediaFolder::downloads, home.downloads}},
        home.staging);
    std::map<std::string, std::string> idByName;
    for (const auto& item : context.files->list(MacMediaFolder::downloads, std::nullopt, MacFileCategory::all, 150).items)
        idByName[item.name] = item.id;
    ASSERT_EQ(idByName.size(), 3u);

    // The route queue hands each request over and goes on; the thumbnails answer from the workers.
    SerialQueue routeQueue("test.inline");
    std::map<std::string, std::promise<HTTPResponse>> answers;
    for (const auto& [name, id] : idByName) {
        HttpRouteRequest request;
        request.head.queryItems = {{"id", id}, {"w", "400"}};
        auto* answer = &answers[name];
        routeQueue.async([&context, request = std::move(request), answer] {
            handleMacFilesThumb(context, request,
                                HttpResponder([answer](HTTPResponse response) { answer->set_value(std::move(response)); }));
        });
    }
    const HTTPResponse folders = routeQueue.syncResult([&] { return handleMacFilesFolders(context); });
    EXPECT_EQ(folders.statusCode, 200);

    for (auto& [name, answer] : answers) {
        SCOPED_TRACE(name);
        const HTTPResponse response = answer.get_future().get();
        if (name == "fine.png") {
            EXPECT_EQ(response.statusCode, 200);
            EXPECT_EQ(response.contentType, "image/jpeg");
        } else {
            EXPECT_EQ(response.statusCode, 404);
            EXPECT_EQ(nlohmann::json::parse(response.body)["error"], "暂无缩略图");
        }
    }
    EXPECT_EQ(QImageReader::allocationLimit(), allocationLimit);
}

TEST_F(CatalogueThumbnailTest, OriginalsUpToTheirLimit) {
    auto sparse = [&](const std::string& name, int64_t size) {
        const auto path = home.desktop / name;
        writeFile(path, "");
        std::filesystem::resize_file(path, static_cast<uintmax_t>(size));
    };
    sparse("limit.png", MacMediaCatalogue::kMaxOriginalBytes);
    sparse("over.png", MacMediaCatalogue::kMaxOriginalBytes + 1);
    writeFile(home.desktop / "small.gif", std::string(700, 'g'));
    const auto limit = media.originalImage(mediaID("limit.png"));
    ASSERT_TRUE(limit);
    EXPECT_EQ(static_cast<int64_t>(limit->data.size()), MacMediaCatalogue::kMaxOriginalBytes);
    EXPECT_EQ(limit->mimeType, "image/png");
    EXPECT_EQ(limit->fileName, "limit.png");
    EXPECT_FALSE(media.originalImage(mediaID("over.png")));
    const auto small = media.originalImage(mediaID("small.gif"));
    ASSERT_TRUE(small);
    EXPECT_EQ(small->data, std::string(700, 'g'));
    EXPECT_EQ(small->mimeType, "image/gif");
}

}  // namespace
}  // namespace tavlin
