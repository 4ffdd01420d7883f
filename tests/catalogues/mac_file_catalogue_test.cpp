// The document catalogue over fixture trees in a temporary home: roots, the skip rules, links, the
// scan budget, the folder catalogue, order, limits, identifiers and the index.
#include "TavlinMac/catalogues/mac_file_catalogue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "TavlinMac/catalogues/catalogue_paths.h"
#include "TavlinMac/catalogues/mime_types.h"
#include "tests/catalogues/catalogue_home.h"

namespace tavlin {
namespace {

using Roots = std::vector<std::pair<MacMediaFolder, std::filesystem::path>>;

std::vector<std::string> names(const MacFileService::ListResult& result) {
    std::vector<std::string> out;
    for (const auto& item : result.items) out.push_back(item.name);
    return out;
}

std::set<std::string> nameSet(const MacFileService::ListResult& result) {
    const auto list = names(result);
    return {list.begin(), list.end()};
}

class MacFileCatalogueTest : public ::testing::Test {
  protected:
    CatalogueHome home;

    MacFileCatalogue catalogue(Roots roots) { return MacFileCatalogue(std::move(roots), home.staging); }
    MacFileCatalogue standardCatalogue() {
        return catalogue({{MacMediaFolder::desktop, home.desktop},
                          {MacMediaFolder::downloads, home.downloads},
                          {MacMediaFolder::documents, home.documents},
                          {MacMediaFolder::pictures, home.pictures}});
    }
    MacFileService::ListResult listAll(MacFileCatalogue& c, int64_t limit = 150,
                                       MacFileCategory category = MacFileCategory::all) {
        return c.list(MacMediaFolder::all, std::nullopt, category, limit);
    }
};

TEST_F(MacFileCatalogueTest, DefaultRootsFollowTheUserDirsFileWithHomeFallbacks) {
    writeFile(home.home / ".config" / "user-dirs.dirs",
              "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\nXDG_DOWNLOAD_DIR=\"$HOME/\"\n");
    std::filesystem::create_directories(home.home / "Schreibtisch");
    MacFileCatalogue c(std::nullopt, home.staging);
    const auto& roots = c.configuredRoots();
    ASSERT_EQ(roots.size(), 4u);
    const std::pair<MacMediaFolder, std::filesystem::path> expected[] = {
        {MacMediaFolder::desktop, home.home / "Schreibtisch"},
        {MacMediaFolder::downloads, home.downloads},  // a folder switched off falls back
        {MacMediaFolder::documents, home.documents},
        {MacMediaFolder::pictures, home.pictures},
    };
    for (size_t i = 0; i < roots.size(); ++i) {
        EXPECT_EQ(roots[i].folder, expected[i].first) << i;
        EXPECT_EQ(roots[i].canonicalPath, canonicalCataloguePath(expected[i].second)) << i;
        EXPECT_EQ(roots[i].label, std::string(info(expected[i].first).labelZh)) << i;
    }
}

TEST_F(MacFileCatalogueTest, RootsAreCanonicalDeduplicatedAndAllBecomesDesktop) {
    std::filesystem::create_symlink(home.documents, home.home / "DocsLink");
    const auto c = catalogue({{MacMediaFolder::all, home.desktop.string() + "/"},
                              {MacMediaFolder::documents, home.home / "DocsLink"},
                              {MacMediaFolder::downloads, home.documents},  // the same folder again
                              {MacMediaFolder::pictures, home.home / "NotYet"}});
    const auto& roots = c.configuredRoots();
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].folder, MacMediaFolder::desktop);
    EXPECT_EQ(roots[0].label, "桌面");
    EXPECT_EQ(roots[0].canonicalPath, canonicalCataloguePath(home.desktop));
    EXPECT_EQ(roots[1].folder, MacMediaFolder::documents);
    EXPECT_EQ(roots[1].canonicalPath, canonicalCataloguePath(home.documents));
    EXPECT_EQ(roots[2].folder, MacMediaFolder::pictures);  // configured though missing

    const std::pair<std::string, std::string> canonical[] = {
        {"/", "/"},
        {home.desktop.string() + "/", roots[0].canonicalPath},
        {(home.desktop / "." / ".." / "Desktop").string(), roots[0].canonicalPath}};
    for (const auto& [given, expected] : canonical)
        EXPECT_EQ(canonicalCataloguePath(given), expected) << given;
}

TEST_F(MacFileCatalogueTest, ContainmentIsByWholeComponents) {
    const auto c = standardCatalogue();
    const std::string desktop = canonicalCataloguePath(home.desktop);
    std::filesystem::create_directories(desktop + "2");
    writeFile(desktop + "2/x", "x");
    writeFile(desktop + "/x", "x");
    const std::pair<std::string, bool> cases[] = {
        {desktop, true},
        {desktop + "/x", true},
        {desktop + "2/x", false},
        {desktop + "2", false},
        {"", false},
        {canonicalCataloguePath(home.outside), false},
    };
    for (const auto& [path, inside] : cases) EXPECT_EQ(c.roots().contains(path), inside) << path;
}

TEST_F(MacFileCatalogueTest, SkipRulesKeepTemporaryHiddenAndPackageEntriesOut) {
    for (const char* name : {"~$Report.docx", ".~lock.x#", "a.crdownload", "b.TMP", ".DS_Store",
                             "Report.docx", "empty.txt", "c.part"}) {
        writeFile(home.documents / name, std::string_view(name) == "empty.txt" ? "" : "content");
    }
    writeFile(home.documents / "node_modules" / "inside.txt", "x");
    writeFile(home.documents / "Node_Modules" / "kept.txt", "x");
    writeFile(home.documents / "Tool.app" / "Contents" / "tool.txt", "x");
    writeFile(home.documents / "Tavlin" / "in-documents.txt", "x");
    writeFile(home.downloads / "tavlin" / "own.txt", "x");
    writeFile(home.downloads / "Inbox" / "Tavlin" / "deeper.txt", "x");
    writeFile(home.downloads / "TavlinDev" / "dev.txt", "x");
    for (int i = 0; i < 10; ++i)
        writeFile(home.documents / "Proposal.pages" / ("part" + std::to_string(i)), "12345");
    writeFile(home.documents / "Proposal.pages" / ".hidden", "not counted");

    auto c = standardCatalogue();
    const auto result = listAll(c);
    EXPECT_EQ(nameSet(result), (std::set<std::string>{"Report.docx", "kept.txt", "in-documents.txt",
                                                      "deeper.txt", "Proposal.pages"}));
    EXPECT_EQ(result.totalCount, 5);
    const auto package = std::find_if(result.items.begin(), result.items.end(),
                                      [](const auto& item) { return item.name == "Proposal.pages"; });
    ASSERT_NE(package, result.items.end());
    EXPECT_EQ(package->byteCount, 50);
    EXPECT_EQ(package->fileExtension, "pages");
    EXPECT_EQ(package->category, MacFileCategory::document);
    EXPECT_EQ(package->mimeType, "application/vnd.apple.pages");

    // The folder catalogue skips the same folders.
    std::set<std::string> folders;
    for (const auto& entry : c.folders()) folders.insert(entry.name);
    EXPECT_TRUE(folders.contains("Node_Modules"));
    EXPECT_TRUE(folders.contains("Inbox"));
    for (const char* skipped : {"node_modules", "Tool.app", "Proposal.pages", "tavlin", "TavlinDev"}) {
        EXPECT_FALSE(folders.contains(skipped)) << skipped;
    }
    EXPECT_TRUE(folders.contains("Tavlin"));  // in Documents, or deeper in Downloads, it is ordinary
}

TEST_F(MacFileCatalogueTest, LinksListTheirTargetUnderTheLinkName) {
    writeFile(home.documents / "notes.txt", "twelve bytes");
    std::filesystem::create_symlink(home.documents / "notes.txt", home.desktop / "notes");
    writeFile(home.outside / "secret.txt", "outside");
    std::filesystem::create_symlink(home.outside / "secret.txt", home.desktop / "secret.txt");
    std::filesystem::create_directories(home.outside / "folder");
    writeFile(home.outside / "folder" / "deep.txt", "x");
    std::filesystem::create_symlink(home.outside / "folder", home.desktop / "folder-link");
    std::filesystem::create_symlink(home.documents, home.desktop / "docs-link");

    auto c =
        catalogue({{MacMediaFolder::desktop, home.desktop}, {MacMediaFolder::documents, home.documents}});
    const auto desktopOnly = c.list(MacMediaFolder::desktop, std::nullopt, MacFileCategory::all, 30);
    ASSERT_EQ(names(desktopOnly), std::vector<std::string>{"notes"});
    const auto& link = desktopOnly.items[0];
    EXPECT_EQ(link.fileExtension, "txt");
    EXPECT_EQ(link.byteCount, 12);
    EXPECT_EQ(link.mimeType, "text/plain; charset=utf-8");
    EXPECT_EQ(link.id, catalogueIdentifier(canonicalCataloguePath(home.documents / "notes.txt")));
    EXPECT_EQ(c.urlForID(link.id), canonicalCataloguePath(home.documents / "notes.txt"));

    // The link and its target are one candidate.
    EXPECT_EQ(listAll(c).totalCount, 1);
}

TEST_F(MacFileCatalogueTest, BudgetIsSharedOutBetweenRoots) {
    const std::filesystem::path big1 = home.home / "Big1", big2 = home.home / "Big2",
                                small = home.home / "Small", tiny = home.home / "Tiny";
    auto fill = [](const std::filesystem::path& folder, int count) {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < count; ++i) {
            const std::string path = (folder / ("f" + std::to_string(i) + ".txt")).string();
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ASSERT_EQ(::write(fd, "x", 1), 1);
            ::close(fd);
        }
    };
    fill(big1, 7000);
    fill(big2, 7000);
    fill(small, 500);
    fill(tiny, 100);
    struct Case {
        std::vector<std::filesystem::path> roots;
        int64_t total;
    };
    const Case cases[] = {
        {{big1}, 6000},
        {{big1, big2, tiny}, 2000 + 2000 + 100},  // 6000 / 3, then 4000 / 2, then the tiny root
        {{small, big1, tiny}, 500 + 2750 + 100},  // what the small root leaves passes on
        {{big1, big2}, 3000 + 3000},
    };
    for (const auto& c : cases) {
        Roots roots;
        const MacMediaFolder kinds[] = {MacMediaFolder::desktop, MacMediaFolder::downloads,
                                        MacMediaFolder::documents};
        for (size_t i = 0; i < c.roots.size(); ++i) roots.emplace_back(kinds[i], c.roots[i]);
        auto cat = catalogue(roots);
        const auto result = listAll(cat, 30);
        EXPECT_EQ(result.totalCount, c.total) << c.roots.size() << " roots, first " << c.roots[0];
        EXPECT_EQ(result.items.size(), 30u);
    }
}

TEST_F(MacFileCatalogueTest, NewestFirstThenNaturalNameOrderAndLimits) {
    // One reading of the clock for all four, so a second boundary cannot split their times.
    const auto sameTime = futureSeconds();
    const auto newest = futureSeconds(60);
    for (const char* name : {"file10.txt", "file2.txt", "File1.txt", "file3.txt"}) {
        writeFile(home.documents / name, "x");
        setModified(home.documents / name, sameTime);
    }
    writeFile(home.documents / "zzz.txt", "x");
    setModified(home.documents / "zzz.txt", newest);
    auto c = standardCatalogue();
    EXPECT_EQ(names(listAll(c)),
              (std::vector<std::string>{"zzz.txt", "File1.txt", "file2.txt", "file3.txt", "file10.txt"}));
    EXPECT_DOUBLE_EQ(listAll(c).items[0].modifiedAt, newest);

    for (int i = 0; i < 160; ++i) writeFile(home.desktop / ("n" + std::to_string(i) + ".md"), "x");
    const std::pair<int64_t, size_t> limits[] = {{0, 1}, {-5, 1}, {30, 30}, {150, 150}, {500, 150}};
    for (const auto& [limit, count] : limits) {
        const auto result = listAll(c, limit);
        EXPECT_EQ(result.items.size(), count) << limit;
        EXPECT_EQ(result.totalCount, 165) << limit;
    }
}

TEST_F(MacFileCatalogueTest, DateAddedNewerThanModificationWins) {
    writeFile(home.documents / "old.pdf", "%PDF");
    setModified(home.documents / "old.pdf", 1'000'000'000);  // 2001; its change time is now
    auto c = standardCatalogue();
    const auto result = listAll(c);
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_GT(result.items[0].modifiedAt, static_cast<double>(::time(nullptr)) - 600);
}

TEST_F(MacFileCatalogueTest, CategoryFilterChoosesRoots) {
    writeFile(home.pictures / "photo.png", "png");
    writeFile(home.documents / "report.pdf", "pdf");
    writeFile(home.desktop / "clip.mp4", "mp4");
    auto c = standardCatalogue();
    const std::pair<MacFileCategory, std::set<std::string>> cases[] = {
        {MacFileCategory::all, {"photo.png", "report.pdf", "clip.mp4"}},
        {MacFileCategory::filesOnly, {"report.pdf", "clip.mp4"}},
        {MacFileCategory::image, {"photo.png"}},
        {MacFileCategory::video, {"clip.mp4"}},
    };
    for (const auto& [category, expected] : cases) {
        EXPECT_EQ(nameSet(listAll(c, 30, category)), expected) << rawValue(category);
    }
}

TEST_F(MacFileCatalogueTest, FolderCatalogueOrderCapAndPictures) {
    for (const char* name : {"Project10", "Project2", "beta", "Alpha"})
        std::filesystem::create_directories(home.desktop / name);
    std::filesystem::create_directories(home.desktop / "Alpha" / "App" / "Deep" / "Deeper");
    std::filesystem::create_directories(home.pictures / "Holiday");
    for (int i = 0; i < 70; ++i)
        std::filesystem::create_directories(home.documents / ("d" + std::to_string(i)));
    auto c = standardCatalogue();
    const auto entries = c.folders();
    std::vector<std::string> rootIDs;
    std::vector<MacFolderEntry> subfolders;
    for (const auto& e : entries) (e.isRoot ? rootIDs.push_back(e.id) : subfolders.push_back(e));
    EXPECT_EQ(rootIDs, (std::vector<std::string>{"all", "desktop", "downloads", "documents", "pictures"}));
    EXPECT_EQ(entries[0].name, "最近添加");
    EXPECT_EQ(entries[1].name, "桌面");
    ASSERT_EQ(subfolders.size(), 60u);
    std::vector<std::string> firstLabels;
    for (size_t i = 0; i < 6; ++i) firstLabels.push_back(subfolders[i].pathLabel);
    // Pre-order, two levels at most, names in natural order.
    EXPECT_EQ(firstLabels, (std::vector<std::string>{"桌面 / Alpha", "桌面 / Alpha / App", "桌面 / beta",
                                                     "桌面 / Project2", "桌面 / Project10", "文稿 / d0"}));
    EXPECT_EQ(subfolders[1].id, catalogueIdentifier(canonicalCataloguePath(home.desktop / "Alpha" / "App")));
    EXPECT_EQ(subfolders[1].parentFolder, MacMediaFolder::desktop);
    for (const auto& e : subfolders) EXPECT_NE(e.parentFolder, MacMediaFolder::pictures) << e.pathLabel;
}

TEST_F(MacFileCatalogueTest, FolderIDChoosesKindsAndTrackedSubfolders) {
    writeFile(home.desktop / "Projects" / "plan.txt", "x");
    writeFile(home.documents / "doc.txt", "x");
    std::filesystem::create_directories(home.desktop / "Gone");
    writeFile(home.desktop / "Gone" / "g.txt", "x");
    auto c = standardCatalogue();
    EXPECT_EQ(nameSet(c.list(MacMediaFolder::documents, std::string("Desktop "), MacFileCategory::all, 30)),
              (std::set<std::string>{"plan.txt", "g.txt"}));
    EXPECT_EQ(c.list(MacMediaFolder::desktop, std::string("all"), MacFileCategory::all, 30).totalCount, 3);

    // An identifier unknown to the (empty) map rebuilds the catalogue once, then lists the folder.
    const std::string projects = catalogueIdentifier(canonicalCataloguePath(home.desktop / "Projects"));
    const auto listed = c.list(MacMediaFolder::all, "\n" + projects + " ", MacFileCategory::all, 30);
    ASSERT_EQ(names(listed), std::vector<std::string>{"plan.txt"});
    EXPECT_EQ(listed.items[0].folderLabel, "桌面 / Projects");
    EXPECT_EQ(listed.items[0].folder, MacMediaFolder::desktop);

    // A tracked folder that has gone, or became a link, lists nothing and is dropped.
    const std::string gone = catalogueIdentifier(canonicalCataloguePath(home.desktop / "Gone"));
    std::filesystem::remove_all(home.desktop / "Gone");
    std::filesystem::create_directories(home.outside / "elsewhere");
    writeFile(home.outside / "elsewhere" / "leak.txt", "x");
    std::filesystem::create_directory_symlink(home.outside / "elsewhere", home.desktop / "Gone");
    EXPECT_TRUE(c.list(MacMediaFolder::all, gone, MacFileCategory::all, 30).items.empty());
    EXPECT_TRUE(
        c.list(MacMediaFolder::all, std::string("0123456789abcdef"), MacFileCategory::all, 30).items.empty());
}

TEST(CatalogueIdentifier, IsThePrefixOfTheSHA256OfTheCanonicalPath) {
    EXPECT_EQ(catalogueIdentifier("/Users/a/Desktop/report.pdf"), "cfd1664c52de51b8");
    EXPECT_EQ(catalogueIdentifier("/"), catalogueIdentifier("/"));
    EXPECT_EQ(catalogueIdentifier("").size(), 16u);
}

TEST(IdentifierIndexTest, KeepsTheNewestAndRefreshesRelisted) {
    IdentifierIndex index(600);
    std::vector<std::pair<std::string, std::string>> batch;
    for (int i = 0; i < 600; ++i) batch.emplace_back("id" + std::to_string(i), "/p" + std::to_string(i));
    index.registerIDs(batch);
    index.registerIDs({{"id1", "/p1"}});  // listed again: now the newest
    index.registerIDs({{"id600", "/p600"}});
    EXPECT_FALSE(index.lookup("id0"));
    EXPECT_EQ(index.lookup("id1"), "/p1");
    EXPECT_EQ(index.lookup("id600"), "/p600");
    index.registerIDs({{"id601", "/p601"}});
    EXPECT_FALSE(index.lookup("id2"));
    EXPECT_EQ(index.size(), 600u);
    index.forget("id1");
    EXPECT_FALSE(index.lookup("id1"));
    EXPECT_FALSE(index.lookup(""));
}

TEST(DocumentMimeTypes, TableThenDatabaseThenOctetStream) {
    const std::pair<std::string, std::string> cases[] = {
        {"KEY", "application/vnd.apple.keynote"},
        {"keynote", "application/vnd.apple.keynote"},
        {"txt", "text/plain; charset=utf-8"},
        {"docx", "application/vnd.openxmlformats-officedocument.wordprocessingml.document"},
        {"rtfd", "application/octet-stream"},
        {"", "application/octet-stream"},
        {"nosuchext", "application/octet-stream"},
        {"html", "text/html"},
    };
    for (const auto& [extension, mime] : cases) EXPECT_EQ(documentMimeType(extension), mime) << extension;
    EXPECT_EQ(imageMimeType("TIF"), "image/tiff");
    EXPECT_EQ(imageMimeType("avif"), "image/avif");
}

}  // namespace
}  // namespace tavlin
