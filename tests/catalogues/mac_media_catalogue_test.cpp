// The image catalogue over fixture trees: roots, the size floor, links, pixel sizes with EXIF
// orientation, order and the lookup of listed identifiers.
#include "TavlinMac/catalogues/mac_media_catalogue.h"

#include <gtest/gtest.h>

#include <set>
#include <tuple>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "tests/catalogues/catalogue_home.h"
#include "tests/catalogues/image_fixtures.h"

namespace tavlin {
namespace {

std::vector<std::string> names(const MacMediaService::ListResult& result) {
    std::vector<std::string> out;
    for (const auto& item : result.items) out.push_back(item.name);
    return out;
}

const MacMediaItemInfo* find(const MacMediaService::ListResult& result, const std::string& name) {
    for (const auto& item : result.items) {
        if (item.name == name) return &item;
    }
    return nullptr;
}

class MacMediaCatalogueTest : public ::testing::Test {
  protected:
    CatalogueHome home;
};

TEST_F(MacMediaCatalogueTest, DefaultRootsAreTheFourUserFolders) {
    MacMediaCatalogue catalogue;
    std::vector<MacMediaFolder> kinds;
    for (const auto& root : catalogue.configuredRoots()) kinds.push_back(root.folder);
    EXPECT_EQ(kinds, (std::vector<MacMediaFolder>{MacMediaFolder::desktop, MacMediaFolder::downloads,
                                                  MacMediaFolder::pictures, MacMediaFolder::documents}));
    EXPECT_EQ(catalogue.configuredRoots()[2].label, "图片");
}

TEST_F(MacMediaCatalogueTest, ListsImagesFromTheSizeFloorWithPixelSizes) {
    writeFile(home.pictures / "tiny.png", std::string(511, 'x'));
    writeFile(home.pictures / "floor.png", std::string(512, 'x'));  // not decodable: 0 × 0
    writeFile(home.pictures / "notes.txt", std::string(2000, 'x'));
    writeFile(home.pictures / "photo.jpg", jpegWithOrientation(twoColourImage(400, 200), 6));
    writeFile(home.pictures / "plain.png", encoded(twoColourImage(300, 100), "png"));
    writeFile(home.pictures / "web.webp", encoded(twoColourImage(320, 120), "webp"));
    writeFile(home.pictures / "scan.tiff", encoded(twoColourImage(200, 50), "tiff"));
    writeFile(home.pictures / "phone.heic", std::string(900, 'h'));  // no reader here: 0 × 0
    writeFile(home.pictures / "Pods" / "hidden.png", encoded(twoColourImage(300, 100), "png"));
    writeFile(home.pictures / "a" / "b" / "c" / "level3.png", encoded(twoColourImage(300, 100), "png"));
    writeFile(home.pictures / "a" / "b" / "c" / "d" / "level4.png", encoded(twoColourImage(300, 100), "png"));
    writeFile(home.outside / "away.png", encoded(twoColourImage(300, 100), "png"));
    std::filesystem::create_symlink(home.outside / "away.png", home.pictures / "away.png");
    writeFile(home.desktop / "cover", encoded(twoColourImage(300, 100), "png"));
    std::filesystem::create_symlink(home.desktop / "cover", home.pictures / "cover.png");

    MacMediaCatalogue catalogue(
        {{{MacMediaFolder::pictures, home.pictures}, {MacMediaFolder::desktop, home.desktop}}});
    const auto result = catalogue.list(MacMediaFolder::all, 100);
    const auto listed = names(result);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()),
              (std::set<std::string>{"floor.png", "photo.jpg", "plain.png", "level3.png", "cover.png",
                                     "web.webp", "scan.tiff", "phone.heic"}));
    EXPECT_EQ(result.totalCount, 8);
    const std::tuple<std::string, int64_t, int64_t, std::string> sizes[] = {
        {"web.webp", 320, 120, "image/webp"},
        {"scan.tiff", 200, 50, "image/tiff"},
        {"phone.heic", 0, 0, "image/heic"}};
    for (const auto& [name, width, height, mime] : sizes) {
        const auto* item = find(result, name);
        ASSERT_NE(item, nullptr) << name;
        EXPECT_EQ(item->width, width) << name;
        EXPECT_EQ(item->height, height) << name;
        EXPECT_EQ(item->mimeType, mime) << name;
    }

    const auto* photo = find(result, "photo.jpg");
    ASSERT_NE(photo, nullptr);
    EXPECT_EQ(photo->width, 200);  // orientation 6: listed upright
    EXPECT_EQ(photo->height, 400);
    EXPECT_EQ(photo->mimeType, "image/jpeg");
    EXPECT_EQ(photo->folderLabel, "图片");
    const auto* floor = find(result, "floor.png");
    ASSERT_NE(floor, nullptr);
    EXPECT_EQ(floor->width, 0);
    EXPECT_EQ(floor->byteCount, 512);
    const auto* cover = find(result, "cover.png");
    ASSERT_NE(cover, nullptr);
    EXPECT_EQ(cover->mimeType, "image/png");
    EXPECT_EQ(cover->width, 300);
    EXPECT_EQ(cover->id, catalogueIdentifier(canonicalCataloguePath(home.desktop / "cover")));
}

TEST_F(MacMediaCatalogueTest, OrderLimitAndStaleIdentifiers) {
    for (const char* name : {"img10.png", "img2.png", "img1.png"}) {
        writeFile(home.desktop / name, std::string(600, 'x'));
        setModified(home.desktop / name, 1'600'000'000);
    }
    writeFile(home.desktop / "newest.png", std::string(600, 'x'));
    MacMediaCatalogue catalogue({{{MacMediaFolder::desktop, home.desktop}}});
    const auto result = catalogue.list(MacMediaFolder::desktop, 10);
    EXPECT_EQ(names(result), (std::vector<std::string>{"newest.png", "img1.png", "img2.png", "img10.png"}));
    EXPECT_EQ(catalogue.list(MacMediaFolder::desktop, 0).items.size(), 1u);
    EXPECT_TRUE(catalogue.list(MacMediaFolder::downloads, 10).items.empty());

    const std::string id = result.items[1].id;
    ASSERT_TRUE(catalogue.urlForID(id));
    std::filesystem::remove(home.desktop / "img1.png");
    EXPECT_FALSE(catalogue.urlForID(id));
    writeFile(home.desktop / "img1.png", std::string(600, 'x'));
    EXPECT_FALSE(catalogue.urlForID(id));  // forgotten until listed again
    catalogue.list(MacMediaFolder::desktop, 10);
    EXPECT_TRUE(catalogue.urlForID(id));

    // A folder in the file's place is no image.
    std::filesystem::remove(home.desktop / "img1.png");
    std::filesystem::create_directories(home.desktop / "img1.png");
    EXPECT_FALSE(catalogue.urlForID(id));
}

TEST_F(MacMediaCatalogueTest, ResolveKeepsRequestOrderOnceEach) {
    writeFile(home.desktop / "a.png", std::string(600, 'a'));
    writeFile(home.desktop / "b.png", std::string(600, 'b'));
    MacMediaCatalogue catalogue({{{MacMediaFolder::desktop, home.desktop}}});
    const auto result = catalogue.list(MacMediaFolder::all, 10);
    ASSERT_EQ(result.items.size(), 2u);
    const std::string a = find(result, "a.png")->id, b = find(result, "b.png")->id;
    const auto urls = catalogue.resolveURLs({a, b, a, "never-listed", ""});
    ASSERT_EQ(urls.size(), 2u);
    EXPECT_EQ(urls[0], canonicalCataloguePath(home.desktop / "a.png"));
    EXPECT_EQ(urls[1], canonicalCataloguePath(home.desktop / "b.png"));
    EXPECT_TRUE(catalogue.resolveURLs({}).empty());
}

}  // namespace
}  // namespace tavlin
