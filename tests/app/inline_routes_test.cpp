#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/apps/app_catalogue_routes.h"
#include "TavlinMac/overlays/presenter_notes_route.h"
#include "TavlinMac/probes/editable_route.h"
#include "TavlinMac/windows/window_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TavlinMac/catalogues/catalogue_routes.h"
#include "TavlinMac/clipboard/paste_route.h"
#include "tests/api/api_router_fixture.h"
#include "tests/app/inline_routes_fixture.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Logs "icon <bid> <a> <size>"; draws only the editor's icon.
class RecordingIconCatalog final : public AppCatalogService {
  public:
    std::optional<std::vector<uint8_t>> iconPNG(const std::string& bundleID, const std::string& name,
                                                int size) override {
        calls.withLock(
            [&](auto& c) { c.push_back("icon " + bundleID + " " + name + " " + std::to_string(size)); });
        if (bundleID != "org.example.Editor") return std::nullopt;
        return std::vector<uint8_t>{0x89, 'P', 'N', 'G'};
    }
    Guarded<std::vector<std::string>> calls;
};

class ScriptedRail final : public WindowRailActions {
  public:
    WindowRailList windowRailList() override { return list.snapshot(); }
    Guarded<WindowRailList> list;
};

class NotesPresenter final : public StagePresenterService {
  public:
    void setOnStateChange(StateChange) override {}
    void setEnabled(bool) override {}
    void frontApplicationChanged(const FrontAppSnapshot&) override {}
    PresenterNotesResponse notesSnapshot() override {
        return {true, true, "Slides", 3, 12, "Say hello", "pptx"};
    }
};

RailWindowItem railRow(std::string id, std::string bundleID, std::string appName, std::string title = "") {
    RailWindowItem row;
    row.id = std::move(id);
    row.bundleID = std::move(bundleID);
    row.appName = std::move(appName);
    row.title = std::move(title);
    return row;
}

class InlineRouteHandlersTest : public InlineRoutesTest {
  protected:
    using Query = std::map<std::string, std::string, std::less<>>;

    HTTPResponse editable(Query query) {
        return awaitAnswer([&](HttpResponder r) {
            handleEditableCheck(context(), request({}, std::move(query)), std::move(r));
        });
    }

    void cacheEditable(EditableCheckResult result) {
        engine->storeEditableCache({clock->now(), std::move(result)});
    }

    EditableCheckResult textArea() {
        EditableCheckResult result;
        result.editable = true;
        result.role = "AXTextArea";
        result.pid = 77;
        return result;
    }
};

TEST_F(InlineRouteHandlersTest, SelectionProbeAnswersForTheFrontApplicationWhateverIsUnderThePointer) {
    frontApp->snapshot.withLock([](auto& s) { s = {"org.example.Editor", "Editor", 4242, "notes.txt"}; });
    cacheEditable(textArea());
    const HTTPResponse reply = editable({{"sel", "1"}});
    EXPECT_EQ(reply.statusCode, 200);
    EXPECT_EQ(replyJSON(reply), nlohmann::json::parse(R"({"ok":true,"editable":false,"has_selection":false,
        "role":"sel","pid":0,"app_name":"Editor","bundle_id":"org.example.Editor"})"));

    frontApp->snapshot.withLock([](auto& s) { s = {}; });
    EXPECT_FALSE(replyJSON(editable({{"sel", "1"}})).contains("bundle_id"));
}

TEST_F(InlineRouteHandlersTest, EditableProbeUsesTheEnginesRecentAnswerUnlessFreshIsOne) {
    frontApp->snapshot.withLock([](auto& s) { s = {"org.example.Editor", "Editor", 4242, ""}; });
    cacheEditable(textArea());
    const nlohmann::json cached = nlohmann::json::parse(R"({"ok":true,"editable":true,"has_selection":false,
        "role":"AXTextArea","pid":77,"app_name":"Editor","bundle_id":"org.example.Editor","secure":false})");
    for (const Query& query :
         {Query{}, Query{{"fresh", "0"}}, Query{{"fresh", "yes"}}, Query{{"sel", "0"}}}) {
        EXPECT_EQ(replyJSON(editable(query)), cached);
    }
    // Asked afresh, the probe finds no accessibility tree on this host: nothing editable.
    const nlohmann::json fresh = replyJSON(editable({{"fresh", "1"}}));
    EXPECT_EQ(fresh["editable"], false);
    EXPECT_EQ(fresh["pid"], 0);
}

TEST_F(InlineRouteHandlersTest, OverASecureFieldNothingIsSaidOfTheFrontApplication) {
    frontApp->snapshot.withLock([](auto& s) { s = {"org.example.Editor", "Editor", 4242, ""}; });
    EditableCheckResult password = textArea();
    password.role = "AXSecureTextField";
    password.secure = true;
    cacheEditable(password);
    EXPECT_EQ(replyJSON(editable({})),
              nlohmann::json::parse(R"({"ok":true,"editable":true,"has_selection":false,
        "role":"AXSecureTextField","pid":77,"app_name":"","secure":true})"));

    // A locked screen is a password field of the screen saver.
    session->setLocked(true);
    EXPECT_EQ(replyJSON(editable({{"fresh", "1"}})), nlohmann::json::parse(R"({"ok":true,"editable":true,
        "has_selection":false,"role":"AXSecureTextField","pid":0,"app_name":"ScreenSaverEngine","secure":true})"));
}

TEST_F(InlineRouteHandlersTest, ApplicationListComesFromTheDesktopCatalogue) {
    const nlohmann::json reply = replyJSON(handleAppsList(context()));
    const std::string folder = apps.path().string();
    EXPECT_EQ(reply, nlohmann::json::parse(R"({"ok":true,"apps":[
        {"name":"Editor","bundle_id":"org.example.Editor","path":")" +
                                           folder + R"(/org.example.Editor.desktop",
         "app_file":"org.example.Editor.desktop"},
        {"name":"Files","bundle_id":"org.example.Files","path":")" +
                                           folder + R"(/org.example.Files.desktop",
         "app_file":"org.example.Files.desktop"}]})"));

    EXPECT_EQ(appInfoRows({{"Thing", "/opt/Thing.app", std::nullopt}, {"Bare", "", std::nullopt}}),
              (std::vector<AppInfo>{{"Thing", "", "/opt/Thing.app", "Thing.app"}, {"Bare", "", "", ""}}));
}

TEST_F(InlineRouteHandlersTest, IconSizeIsADecimalIntegerHeldToTheDrawnSizesElseNinetySix) {
    auto icons = std::make_shared<RecordingIconCatalog>();
    InlineRouteContext c = context();
    c.catalog = icons;
    const std::vector<std::pair<Query, std::string>> cases = {
        {{{"bid", "org.example.Editor"}}, "icon org.example.Editor  96"},
        {{{"bid", "org.example.Editor"}, {"size", "48"}}, "icon org.example.Editor  48"},
        {{{"bid", "org.example.Editor"}, {"size", "big"}}, "icon org.example.Editor  96"},
        {{{"bid", "org.example.Editor"}, {"size", "64px"}}, "icon org.example.Editor  96"},
        {{{"bid", "org.example.Editor"}, {"size", "1e3"}}, "icon org.example.Editor  96"},
        {{{"bid", "org.example.Editor"}, {"size", "-5"}}, "icon org.example.Editor  32"},
        {{{"bid", "org.example.Editor"}, {"size", "99999999999"}}, "icon org.example.Editor  256"},
        {{{"bid", "org.example.Editor"}, {"a", "Editor.app"}, {"size", ""}},
         "icon org.example.Editor Editor.app 96"},
    };
    for (const auto& [query, call] : cases) {
        SCOPED_TRACE(call);
        icons->calls.withLock([](auto& l) { l.clear(); });
        const HTTPResponse icon = handleAppIcon(c, request({}, query));
        EXPECT_THAT(icons->calls.snapshot(), ElementsAre(call));
        EXPECT_EQ(icon.statusCode, 200);
        EXPECT_EQ(icon.contentType, "image/png");
        EXPECT_EQ(icon.body, (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
        EXPECT_EQ(icon.extraHeaders, (HTTPHeaderMap{{"Cache-Control", "private, max-age=300"}}));
    }
    const HTTPResponse missing = handleAppIcon(c, request({}, {{"a", "Nothing.app"}}));
    EXPECT_EQ(missing.statusCode, 404);
    EXPECT_EQ(replyJSON(missing), nlohmann::json::parse(R"({"ok":false,"error":"icon not found"})"));
}

TEST(WindowRailEntries, WindowsOfOneApplicationAreNumberedAmongThemselves) {
    const std::vector<RailWindowItem> rows = {
        railRow("wid:1", "org.a", "A", "one"),
        railRow("wid:2", "org.b", "B"),
        railRow("wid:3", "org.a", "A", "two"),
        railRow("pid:4", "", "Term"),
        railRow("pid:5", "", "Term"),
        railRow("pid:6", "", "Other"),
        // Same name, but an identifier of its own: another application.
        railRow("wid:7", "org.term2", "Term"),
    };
    const std::vector<WindowRailEntry> expected = {
        {"wid:1", "org.a", "A", "one", 1, 2},     {"wid:2", "org.b", "B", "", 0, 1},
        {"wid:3", "org.a", "A", "two", 2, 2},     {"pid:4", "", "Term", "", 1, 2},
        {"pid:5", "", "Term", "", 2, 2},          {"pid:6", "", "Other", "", 0, 1},
        {"wid:7", "org.term2", "Term", "", 0, 1},
    };
    EXPECT_THAT(windowRailEntries(rows), ElementsAreArray(expected));
    EXPECT_THAT(windowRailEntries({}), IsEmpty());
}

TEST_F(InlineRouteHandlersTest, RailRouteListsTheEnginesRail) {
    auto rail = std::make_shared<ScriptedRail>();
    rail->list.withLock([](WindowRailList& l) {
        l = {{railRow("wid:1", "org.a", "A", "one"), railRow("wid:3", "org.a", "A", "two")}, 1, true};
    });
    InjectionEngine::Dependencies deps;
    deps.clock = clock;
    deps.hooks.windowRail = rail;
    InlineRouteContext c = context();
    c.engine = std::make_shared<InjectionEngine>(false, std::move(deps));
    EXPECT_EQ(replyJSON(handleWindowRail(c)), nlohmann::json::parse(R"({"ok":true,"windows":[
        {"id":"wid:1","bundle_id":"org.a","app_name":"A","window_title":"one","same_app_index":1,"same_app_count":2},
        {"id":"wid:3","bundle_id":"org.a","app_name":"A","window_title":"two","same_app_index":2,"same_app_count":2}],
        "active_index":1,"locked":true})"));
    // The engine's own rail, until window control fills it, is empty.
    EXPECT_EQ(replyJSON(handleWindowRail(context())),
              nlohmann::json::parse(R"({"ok":true,"windows":[],"active_index":0,"locked":false})"));
}

TEST_F(InlineRouteHandlersTest, PresenterNotesAreTheServicesSnapshot) {
    InlineRouteContext c = context();
    c.presenter = std::make_shared<NotesPresenter>();
    EXPECT_EQ(replyJSON(handlePresenterNotes(c)), nlohmann::json::parse(R"({"ok":true,"active":true,
        "appName":"Slides","slideIndex":3,"slideTotal":12,"notes":"Say hello","mode":"pptx"})"));
    EXPECT_EQ(replyJSON(handlePresenterNotes(context())), nlohmann::json::parse(R"({"ok":true,"active":false,
        "appName":"","slideIndex":0,"slideTotal":0,"notes":"","mode":"blind"})"));
}

TEST_F(InlineRouteHandlersTest, WithoutClipboardOrCataloguesNothingIsPastedOrFound) {
    upload("a.png");
    InlineRouteContext c = context();
    c.clipboard = nullptr;
    c.media = nullptr;
    c.files = nullptr;
    c.catalog = nullptr;
    mark();
    const HTTPResponse pasted = handlePaste(c, request(R"({"files":["a.png"]})"));
    EXPECT_EQ(pasted.statusCode, 500);
    EXPECT_EQ(replyJSON(pasted)["error"], "剪贴板不可用");
    EXPECT_THAT(timeline(), IsEmpty());
    EXPECT_EQ(handleMacMediaDeliver(c, request(R"({"ids":["x"]})")).statusCode, 404);
    EXPECT_EQ(handleMacFilesDeliver(c, request(R"({"ids":["x"]})")).statusCode, 404);
    EXPECT_EQ(replyJSON(handleAppsList(c))["apps"], nlohmann::json::array());
}

// The program's routes over a server whose clipboard, catalogues and presenter are the stand-ins and
// whose engine is not the program's: nothing answers a success it did not have.
class InlineRoutesStandInTest : public ApiRouterTest {
  protected:
    void SetUp() override {
        ApiRouterTest::SetUp();
        ApiRouter::Services services = routerServices();
        const auto inlineRun = [](std::function<void()> work) { work(); };
        addInlineRoutes(services, makeInlineRouteContext(server), inlineRun);
        router = std::make_shared<ApiRouter>(std::move(services));
    }
};

TEST_F(InlineRoutesStandInTest, FailingRoutesFailAndListsAreEmpty) {
    struct Case {
        std::string method, path, query, body;
        int status;
        std::string error;
    };
    const std::vector<Case> failing = {
        {"GET", "/api/v2/ed", "", "", 500, "unavailable"},
        {"POST", "/api/v2/paste", "", R"({"files":["a"]})", 500, "unavailable"},
        {"GET", "/api/v2/windows/rail", "", "", 500, "unavailable"},
        {"POST", "/api/v2/macmedia/deliver", "", R"({"ids":["a"]})", 500, "unavailable"},
        {"POST", "/api/v2/macfiles/deliver", "", R"({"ids":["a"]})", 500, "unavailable"},
        {"GET", "/api/v2/appicon", "bid", "", 404, "icon not found"},
        {"GET", "/api/v2/macmedia/img", "id", "", 404, "图片不存在或已失效"},
        {"GET", "/api/v2/macmedia/img", "raw", "", 404, "图片不存在或已失效"},
        {"GET", "/api/v2/macfiles/thumb", "id", "", 404, "暂无缩略图"},
    };
    for (const Case& c : failing) {
        SCOPED_TRACE(c.path + " " + c.query);
        HttpRouteRequest r = request(c.method, c.path, c.body);
        if (c.query == "bid") r.head.queryItems = {{"bid", "org.example.Editor"}};
        if (c.query == "id") r.head.queryItems = {{"id", "x"}};
        if (c.query == "raw") r.head.queryItems = {{"id", "x"}, {"raw", "1"}};
        const HTTPResponse response = route(std::move(r));
        EXPECT_EQ(response.statusCode, c.status);
        EXPECT_EQ(bodyJSON(response), nlohmann::json({{"ok", false}, {"error", c.error}}));
    }
    const std::vector<std::pair<std::string, std::string>> lists = {
        {"/api/v2/apps", "apps"},
        {"/api/v2/macmedia/list", "items"},
        {"/api/v2/macfiles/list", "items"},
        {"/api/v2/macfiles/folders", "folders"},
    };
    for (const auto& [path, member] : lists) {
        SCOPED_TRACE(path);
        const nlohmann::json reply = bodyJSON(route(request("GET", path)));
        EXPECT_EQ(reply[member], nlohmann::json::array());
    }
    const nlohmann::json notes = bodyJSON(route(request("GET", "/api/v2/presenter/notes")));
    EXPECT_EQ(notes["active"], false);
    EXPECT_EQ(notes["notes"], "");
}

}  // namespace
}  // namespace tavlin
