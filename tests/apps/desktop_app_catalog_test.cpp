// The application catalogue on fixture folders: the list, resolving identifiers, launching and the
// icon caches.
#include "TavlinMac/apps/desktop_app_catalog.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "base/main_thread.h"
#include "tests/apps/app_catalog_fixture.h"
#include "tests/support/scoped_env.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names(const std::vector<CatalogAppEntry>& apps) {
    std::vector<std::string> out;
    for (const auto& app : apps) out.push_back(app.name);
    return out;
}

TEST(DesktopAppCatalogTest, ListsEachApplicationOnceSortedWithoutCase) {
    CatalogFolders f;
    f.write(f.user / "zeta.desktop", CatalogFolders::app("zeta"));
    f.write(f.user / "org.example.Viewer.desktop", CatalogFolders::app("Viewer"));
    f.write(f.local / "alpha.desktop", CatalogFolders::app("alpha"));
    f.write(f.local / "Beta.desktop", CatalogFolders::app("Beta"));
    f.write(f.system / "Alpha2.desktop", CatalogFolders::app("Alpha"));
    // Kept out of the list: a helper not shown in menus, a deleted entry, and the system copy an
    // earlier folder's deleted entry masks.
    f.write(f.system / "helper.desktop", CatalogFolders::app("Helper", "NoDisplay=true\n"));
    f.write(f.local / "gone.desktop", CatalogFolders::app("Gone", "Hidden=true\n"));
    f.write(f.system / "gone.desktop", CatalogFolders::app("Gone"));
    f.write(f.system / "readme.txt", "not an application");
    // The viewer linked into a later folder under another name is the same application.
    fs::create_symlink(f.user / "org.example.Viewer.desktop", f.system / "viewer-link.desktop");

    DesktopAppCatalog catalog(f.options());
    const auto apps = catalog.listApps();
    EXPECT_EQ(names(apps), (std::vector<std::string>{"Alpha", "alpha", "Beta", "Viewer", "zeta"}));
    const auto viewer = std::find_if(apps.begin(), apps.end(), [](auto& a) { return a.name == "Viewer"; });
    ASSERT_NE(viewer, apps.end());
    EXPECT_EQ(*viewer, (CatalogAppEntry{"Viewer", (f.user / "org.example.Viewer.desktop").string(),
                                        std::string("org.example.Viewer")}));
    // The file manager joins only the session's own list.
    f.write(f.system / "files.desktop",
            CatalogFolders::app("Files", "NoDisplay=true\nMimeType=inode/directory;\n"));
    EXPECT_EQ(catalog.listApps().size(), 5u);
}

// The list follows the language's collation: accented letters beside their base letters, numbers by
// value, and Chinese names in pinyin order where the language puts them first.
TEST(DesktopAppCatalogTest, NamesSortByTheLocalesCollation) {
    CatalogFolders f;
    const std::vector<std::string> shown = {"Zebra", "安装", "便签", "apple", "地图", "Émail",
                                            "Öffnen", "Octave", "App 10", "App 9", "edit", "Files"};
    for (size_t i = 0; i < shown.size(); ++i)
        f.write(f.user / ("app" + std::to_string(i) + ".desktop"), CatalogFolders::app(shown[i]));
    const std::vector<std::string> latin = {"App 9", "App 10", "apple", "edit", "Émail",
                                            "Files", "Octave", "Öffnen", "Zebra"};
    // By pinyin in Chinese; elsewhere in the order of the characters' radicals.
    const std::vector<std::string> pinyin = {"安装", "便签", "地图"};
    const std::vector<std::string> radicals = {"便签", "地图", "安装"};
    const auto joined = [](std::vector<std::string> first, const std::vector<std::string>& then) {
        first.insert(first.end(), then.begin(), then.end());
        return first;
    };
    const struct {
        std::string locale;
        std::vector<std::string> expected;
    } cases[] = {
        {"de_DE", joined(latin, radicals)},
        {"zh_CN", joined(pinyin, latin)},
        // The C locale orders by code point, which puts every accented name last: English stands in.
        {"C", joined(latin, radicals)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.locale);
        auto options = f.options();
        options.collationLocale = c.locale;
        EXPECT_EQ(names(DesktopAppCatalog(options).listApps()), c.expected);
    }

    // A name is matched letter case aside in any script.
    DesktopAppCatalog catalog(f.options());
    for (const std::string name : {"émail", "ÉMAIL.app", "Émail"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(catalog.resolveAppURL(name), f.user / "app5.desktop");
    }
    EXPECT_EQ(catalog.resolveAppURL("email"), std::nullopt);
}

TEST(DesktopAppCatalogTest, TheSessionListIncludesTheFileManager) {
    CatalogFolders f;
    f.write(f.user / "viewer.desktop", CatalogFolders::app("Viewer"));
    f.write(f.system / "org.example.Files.desktop",
            CatalogFolders::app("Files", "NoDisplay=true\nMimeType=inode/directory;\n"));
    ScopedEnv home("XDG_DATA_HOME", (f.user.parent_path()).string());
    ScopedEnv dirs("XDG_DATA_DIRS", (f.local.parent_path()).string() + ":" + f.system.parent_path().string());
    DesktopAppCatalog::Options options;
    options.configDirs = std::vector<fs::path>{f.config};
    DesktopAppCatalog catalog(options);
    const auto apps = catalog.listApps();
    EXPECT_EQ(names(apps), (std::vector<std::string>{"Files", "Viewer"}));
    EXPECT_EQ(apps.front().bundleID, "org.example.Files");
}

struct LaunchRig {
    CatalogFolders f;
    std::shared_ptr<RecordingLaunchWorkspace> workspace = std::make_shared<RecordingLaunchWorkspace>();
    std::unique_ptr<DesktopAppCatalog> catalog;

    LaunchRig() {
        f.write(f.user / "org.example.Viewer.desktop", CatalogFolders::app("Viewer"));
        f.write(f.local / "firefox.desktop", CatalogFolders::app("Web Browser"));
        f.write(f.local / "kde-files.desktop", CatalogFolders::app("Folders", "MimeType=inode/directory;\n"));
        f.write(f.system / "nautilus.desktop",
                CatalogFolders::app("Nautilus", "MimeType=inode/directory;\n"));
        // The configured default beats the first application that merely opens folders.
        f.write(f.config / "mimeapps.list",
                "[Added Associations]\ninode/directory=kde-files.desktop;\n"
                "[Default Applications]\ninode/directory=missing.desktop;nautilus.desktop;\n");
        f.write(f.dir.path() / "outside/evil.desktop", CatalogFolders::app("Evil"));
        fs::create_symlink(f.dir.path() / "outside/evil.desktop", f.user / "evil-link.desktop");
        auto options = f.options();
        options.workspace = workspace;
        catalog = std::make_unique<DesktopAppCatalog>(options);
    }
};

TEST(DesktopAppCatalogTest, ResolvesIdentifiersNamesPathsAndTheFileManagerAliases) {
    LaunchRig rig;
    const fs::path viewer = rig.f.user / "org.example.Viewer.desktop";
    const fs::path nautilus = rig.f.system / "nautilus.desktop";
    const struct {
        std::string identifier;
        std::optional<fs::path> expected;
    } cases[] = {
        {"org.example.Viewer", viewer},
        {"org.example.Viewer.desktop", viewer},
        {"viewer", viewer},
        {"VIEWER.app", viewer},
        {"web browser", rig.f.local / "firefox.desktop"},
        {"firefox", rig.f.local / "firefox.desktop"},
        {"finder", nautilus},
        {"FiNdEr.APP", nautilus},
        {"访达", nautilus},
        {"/System/Library/CoreServices/Finder.app", nautilus},
        {viewer.string(), viewer},
        {(rig.f.user / "../applications/org.example.Viewer.desktop").string(), viewer},
        // Paths must stay inside the applications folders, links followed, and name a desktop file.
        {(rig.f.dir.path() / "outside/evil.desktop").string(), std::nullopt},
        {(rig.f.user / "evil-link.desktop").string(), std::nullopt},
        {(rig.f.user / "../../outside/evil.desktop").string(), std::nullopt},
        {(rig.f.user / "missing.desktop").string(), std::nullopt},
        {rig.f.user.string() + "/", std::nullopt},
        {"/etc/passwd", std::nullopt},
        {"org.example.Missing", std::nullopt},
        {"Safari.app", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rig.catalog->resolveAppURL(c.identifier), c.expected) << c.identifier;
}

TEST(DesktopAppCatalogTest, LaunchTrimsAndReportsEveryOutcome) {
    LaunchRig rig;
    EXPECT_EQ(rig.catalog->launchApp("  org.example.Viewer \n"), (AppLaunchResult{true, std::nullopt}));
    EXPECT_EQ(rig.catalog->launchApp(" \t\n"),
              (AppLaunchResult{false, std::string("missing app identifier")}));
    const std::string outside = (rig.f.dir.path() / "outside/evil.desktop").string();
    EXPECT_EQ(rig.catalog->launchApp(" " + outside), (AppLaunchResult{false, "找不到应用：" + outside}));
    EXPECT_EQ(rig.catalog->launchApp("viewer; touch /tmp/x"),
              (AppLaunchResult{false, std::string("找不到应用：viewer; touch /tmp/x")}));
    rig.workspace->failure = "cannot start run-Viewer";
    EXPECT_EQ(rig.catalog->launchApp("Viewer.app"),
              (AppLaunchResult{false, std::string("cannot start run-Viewer")}));
    EXPECT_EQ(rig.workspace->launched, (std::vector<fs::path>{rig.f.user / "org.example.Viewer.desktop",
                                                              rig.f.user / "org.example.Viewer.desktop"}));

    DesktopAppCatalog withoutWorkspace(rig.f.options());
    EXPECT_FALSE(withoutWorkspace.launchApp("viewer").ok);
}

// A catalogue whose icons are drawn by the recorder, on this thread (a loop made here counts it
// as the main thread).
struct IconRig {
    CatalogFolders f;
    std::shared_ptr<RecordingIconRenderer> renderer = std::make_shared<RecordingIconRenderer>();
    std::shared_ptr<MainThreadLoop> mainThread = std::make_shared<MainThreadLoop>();

    IconRig() {
        f.write(f.user / "org.example.Viewer.desktop", CatalogFolders::app("Viewer"));
        f.write(f.system / "files.desktop", CatalogFolders::app("Files", "MimeType=inode/directory;\n"));
    }
    std::unique_ptr<DesktopAppCatalog> make() const {
        auto options = f.options();
        options.iconRenderer = renderer;
        options.mainThread = mainThread;
        return std::make_unique<DesktopAppCatalog>(options);
    }
    fs::path cached(const std::string& key) const { return f.cacheRoot / "appicons" / (key + ".png"); }
};

TEST(DesktopAppCatalogTest, IconSizesAreClampedAndBothCachesServeRepeats) {
    IconRig rig;
    auto catalog = rig.make();
    EXPECT_EQ(pngText(catalog->iconPNG(" org.example.Viewer ", "", 10)), "png:icon-Viewer@32");
    EXPECT_EQ(pngText(catalog->iconPNG("org.example.Viewer", "", 1000)), "png:icon-Viewer@256");
    EXPECT_EQ(pngText(catalog->iconPNG("org.example.Viewer", "", 96)), "png:icon-Viewer@96");
    EXPECT_TRUE(fs::exists(rig.cached("bid_org.example.Viewer@32")));
    EXPECT_TRUE(fs::exists(rig.cached("bid_org.example.Viewer@256")));
    // From memory, then (a new program run) from disk: nothing is drawn again.
    EXPECT_EQ(pngText(catalog->iconPNG("org.example.Viewer", "", 96)), "png:icon-Viewer@96");
    EXPECT_EQ(pngText(rig.make()->iconPNG("org.example.Viewer", "", 32)), "png:icon-Viewer@32");
    EXPECT_EQ(rig.renderer->calls.size(), 3u);

    // By name: a desktop file's name, a shown name with ".app", and the file manager's alias.
    EXPECT_EQ(pngText(catalog->iconPNG("", "/org.example.Viewer.desktop/", 64)), "png:icon-Viewer@64");
    EXPECT_EQ(pngText(catalog->iconPNG("", "Viewer.app", 64)), "png:icon-Viewer@64");
    EXPECT_EQ(pngText(catalog->iconPNG("", "finder.app", 64)), "png:icon-Files@64");
    EXPECT_EQ(pngText(catalog->iconPNG("", "Finder.APP", 64)), "(none)");
    EXPECT_TRUE(fs::exists(rig.cached("Viewer.app@64")));
    EXPECT_EQ(pngText(catalog->iconPNG("", "Finder", 64)), "(none)");
    // An unknown identifier falls back to the name.
    EXPECT_EQ(pngText(catalog->iconPNG("org.example.Gone", "Viewer.app", 64)), "png:icon-Viewer@64");
}

TEST(DesktopAppCatalogTest, BadIdentifiersAndNamesTouchNoCache) {
    IconRig rig;
    auto catalog = rig.make();
    for (const std::string& id : std::vector<std::string>{"org example", "org/example", "org..example", "a$b",
                                                          std::string(161, 'a')}) {
        fs::create_directories(rig.f.cacheRoot / "appicons");
        writeTextFile(rig.cached("bid_" + id + "@96"), "old");
        EXPECT_EQ(pngText(catalog->iconPNG(id, "", 96)), "(none)") << id;
    }
    for (const std::string& name :
         std::vector<std::string>{"Viewer", "..Viewer.app", "a\\Viewer.app", "/", ""})
        EXPECT_EQ(pngText(catalog->iconPNG("", name, 96)), "(none)") << name;
    EXPECT_TRUE(rig.renderer->calls.empty());
    EXPECT_TRUE(fs::exists(rig.cached("bid_org example@96")));
    EXPECT_EQ(pngText(catalog->iconPNG(std::string(160, 'a'), "", 96)), "(none)");
}

TEST(DesktopAppCatalogTest, AnUpdatedOrRemovedApplicationIsNotServedFromTheCache) {
    IconRig rig;
    auto catalog = rig.make();
    const fs::path desktop = rig.f.user / "org.example.Viewer.desktop";
    const double now = double(
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count());
    setModificationTime(desktop, now - 100);
    ASSERT_TRUE(catalog->iconPNG("org.example.Viewer", "", 48));
    // Within the half-second slack the cache still holds; beyond it the icon is drawn again.
    setModificationTime(desktop, now + 0.3);
    setModificationTime(rig.cached("bid_org.example.Viewer@48"), now);
    ASSERT_TRUE(rig.make()->iconPNG("org.example.Viewer", "", 48));
    EXPECT_EQ(rig.renderer->calls.size(), 1u);
    setModificationTime(desktop, now + 5);
    ASSERT_TRUE(catalog->iconPNG("org.example.Viewer", "", 48));
    EXPECT_EQ(rig.renderer->calls.size(), 2u);

    // Gone: its cached icon goes too.
    ASSERT_TRUE(fs::exists(rig.cached("bid_org.example.Viewer@48")));
    fs::remove(desktop);
    EXPECT_EQ(pngText(catalog->iconPNG("org.example.Viewer", "", 48)), "(none)");
    EXPECT_FALSE(fs::exists(rig.cached("bid_org.example.Viewer@48")));
}

TEST(DesktopAppCatalogTest, TheDiskCacheIsPrunedToTheNewestIcons) {
    IconRig rig;
    const fs::path folder = rig.f.cacheRoot / "appicons";
    // 399 old icons, the new one and a stray file: the icons at the limit, nothing goes.
    for (int i = 0; i < 399; ++i) {
        writeTextFile(folder / ("old" + std::to_string(i) + ".png"), "x");
        setModificationTime(folder / ("old" + std::to_string(i) + ".png"), 1'000'000 + i);
    }
    writeTextFile(folder / "notes.txt", "x");
    auto catalog = rig.make();
    ASSERT_TRUE(catalog->iconPNG("org.example.Viewer", "", 40));
    ASSERT_TRUE(fs::exists(folder / "old0.png"));
    // One more passes the limit: the newest 320 icons stay, the written one among them.
    ASSERT_TRUE(catalog->iconPNG("org.example.Viewer", "", 41));
    size_t icons = 0;
    for (const auto& item : fs::directory_iterator(folder)) icons += item.path().extension() == ".png";
    EXPECT_EQ(icons, DesktopAppCatalog::diskCacheKept);
    EXPECT_TRUE(fs::exists(rig.cached("bid_org.example.Viewer@41")));
    EXPECT_TRUE(fs::exists(rig.cached("bid_org.example.Viewer@40")));
    EXPECT_TRUE(fs::exists(folder / "old398.png"));
    EXPECT_TRUE(fs::exists(folder / "old81.png"));
    EXPECT_FALSE(fs::exists(folder / "old80.png"));
    EXPECT_TRUE(fs::exists(folder / "notes.txt"));
}

TEST(DesktopAppCatalogTest, TheMemoryCacheStartsOverWhenFull) {
    IconRig rig;
    auto options = rig.f.options();
    options.cacheRoot.reset();
    options.iconRenderer = rig.renderer;
    options.mainThread = rig.mainThread;
    DesktopAppCatalog catalog(options);
    for (int px = 32; px < 32 + int(DesktopAppCatalog::nameCacheCap); ++px)
        catalog.iconPNG("", "Viewer.app", px);
    catalog.iconPNG("", "Viewer.app", 32);
    EXPECT_EQ(rig.renderer->calls.size(), DesktopAppCatalog::nameCacheCap);
    // One more key empties the cache: the first size is drawn again.
    catalog.iconPNG("", "Viewer.app", 32 + int(DesktopAppCatalog::nameCacheCap));
    catalog.iconPNG("", "Viewer.app", 32);
    EXPECT_EQ(rig.renderer->calls.size(), DesktopAppCatalog::nameCacheCap + 2);
}

// A main thread that never gets round to the work.
class StalledMainThread final : public MainThreadDispatcher {
  public:
    bool isMainThread() const override { return false; }
    void post(std::function<void()>) override {}
};

TEST(DesktopAppCatalogTest, AMainThreadThatDoesNotAnswerGivesNoIcon) {
    IconRig rig;
    auto options = rig.f.options();
    options.iconRenderer = rig.renderer;
    options.mainThread = std::make_shared<StalledMainThread>();
    options.renderTimeout = 0.01;
    DesktopAppCatalog catalog(options);
    EXPECT_EQ(pngText(catalog.iconPNG("org.example.Viewer", "", 64)), "(none)");
    EXPECT_FALSE(fs::exists(rig.cached("bid_org.example.Viewer@64")));
}

}  // namespace
}  // namespace tavlin
