#include "TavlinMac/catalogues/catalogue_routes.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/inline_routes_fixture.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using Query = std::map<std::string, std::string, std::less<>>;

class CatalogueRoutesTest : public InlineRoutesTest {
  protected:
    CatalogueRoutesTest() {
        for (const char* name : {"a.png", "b.png", "c.png"}) {
            const std::string id = std::string("id-") + name[0];
            media->files.addFile(id, upload(name));
            files->files.addFile(id, uploads.path() / name);
        }
    }

    static void expectError(const HTTPResponse& response, int status, const std::string& error) {
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(replyJSON(response), nlohmann::json({{"ok", false}, {"error", error}}));
    }
};

TEST_F(CatalogueRoutesTest, ListParametersTakeTheirDefaultsAndAreClamped) {
    struct Case {
        Query query;
        std::string mediaCall;  // the media list's call, and its reply's folder
        std::string mediaFolder;
        std::string filesCall;
        std::string filesFolder;
    };
    const std::vector<Case> cases = {
        {{}, "media.list all 30", "all", "files.list all none files 30", "all"},
        {{{"limit", "500"}}, "media.list all 120", "all", "files.list all none files 150", "all"},
        {{{"limit", "0"}}, "media.list all 1", "all", "files.list all none files 1", "all"},
        {{{"limit", "-3"}}, "media.list all 1", "all", "files.list all none files 1", "all"},
        {{{"limit", "+7"}}, "media.list all 7", "all", "files.list all none files 7", "all"},
        {{{"limit", "abc"}}, "media.list all 30", "all", "files.list all none files 30", "all"},
        {{{"limit", " 5"}}, "media.list all 30", "all", "files.list all none files 30", "all"},
        {{{"limit", "5.0"}}, "media.list all 30", "all", "files.list all none files 30", "all"},
        {{{"limit", "99999999999999999999"}},
         "media.list all 30",
         "all",
         "files.list all none files 30",
         "all"},
        {{{"limit", "-99999999999999999999"}},
         "media.list all 30",
         "all",
         "files.list all none files 30",
         "all"},
        {{{"folder", "ICLOUD"}},
         "media.list icloud 30",
         "icloud",
         "files.list icloud none files 30",
         "icloud"},
        {{{"folder", "nowhere"}}, "media.list all 30", "all", "files.list all none files 30", "all"},
        {{{"folder", "desktop"}, {"folder_id", " \n\t"}},
         "media.list desktop 30",
         "desktop",
         "files.list desktop none files 30",
         "desktop"},
        {{{"folder", "desktop"}, {"folder_id", " sub-1\n"}},
         "media.list desktop 30",
         "desktop",
         "files.list desktop sub-1 files 30",
         "sub-1"},
        {{{"category", "VIDEO"}}, "media.list all 30", "all", "files.list all none video 30", "all"},
        {{{"category", "bogus"}}, "media.list all 30", "all", "files.list all none files 30", "all"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mediaCall + " / " + c.filesCall);
        media->clearCalls();
        files->clearCalls();
        const nlohmann::json mediaReply = replyJSON(handleMacMediaList(context(), request({}, c.query)));
        EXPECT_THAT(media->calls(), ElementsAre(c.mediaCall));
        EXPECT_EQ(mediaReply["folder"], c.mediaFolder);
        const nlohmann::json filesReply = replyJSON(handleMacFilesList(context(), request({}, c.query)));
        EXPECT_THAT(files->calls(), ElementsAre(c.filesCall));
        EXPECT_EQ(filesReply["folder"], c.filesFolder);
        // The category asked for is the one reported.
        std::istringstream words(c.filesCall);
        std::string call, folder, folderID, category;
        words >> call >> folder >> folderID >> category;
        EXPECT_EQ(filesReply["category"], category);
    }
    // Both lists tell the user, every time.
    EXPECT_EQ(activity.snapshot(), std::vector<RemoteSensitiveActivityKind>(
                                       2 * cases.size(), RemoteSensitiveActivityKind::fileAccess));
}

TEST_F(CatalogueRoutesTest, ListsCarryWhatTheCatalogueFoundAndNameUnreadableFoldersOnlyWhenThereAreAny) {
    MacMediaItemInfo picture;
    picture.id = "id-a";
    picture.name = "a.png";
    media->listed.withLock([&](auto& l) { l = {{picture}, 12, {}}; });
    const HTTPResponse listed = handleMacMediaList(context(), request());
    EXPECT_EQ(listed.statusCode, 200);
    const nlohmann::json reply = replyJSON(listed);
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["items"].size(), 1u);
    EXPECT_EQ(reply["items"][0]["id"], "id-a");
    EXPECT_EQ(reply["total_count"], 12);
    EXPECT_FALSE(reply.contains("denied_folders"));
    EXPECT_FALSE(reply.contains("error"));

    files->listed.withLock([](auto& l) { l = {{}, 0, {"desktop", "icloud"}}; });
    const nlohmann::json denied = replyJSON(handleMacFilesList(context(), request()));
    EXPECT_EQ(denied["ok"], true);
    EXPECT_EQ(denied["denied_folders"], nlohmann::json({"desktop", "icloud"}));

    files->folderList.withLock([](auto& f) {
        f = {{"desktop", "Desktop", MacMediaFolder::desktop, "~", true}};
    });
    const nlohmann::json folders = replyJSON(handleMacFilesFolders(context()));
    EXPECT_EQ(folders["ok"], true);
    EXPECT_EQ(folders["folders"][0]["id"], "desktop");
    EXPECT_EQ(folders["folders"][0]["is_root"], true);
}

TEST_F(CatalogueRoutesTest, PicturesComeAsTheOriginalOnlyForRawOneElseAsAThumbnail) {
    media->thumbnails.withLock([](auto& t) { t["id-a"] = "jpeg-a"; });
    media->originals.withLock([](auto& o) { o["id-a"] = {"png-bytes", "image/png", "a.png"}; });
    struct Case {
        Query query;
        std::string call;
        std::string contentType;
        std::string body;
    };
    const std::vector<Case> cases = {
        {{{"id", "id-a"}, {"raw", "1"}}, "media.original id-a", "image/png", "png-bytes"},
        {{{"id", "id-a"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"raw", "true"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"raw", "01"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"raw", "0"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"w", "50"}}, "media.thumb id-a 120 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"w", "5000"}}, "media.thumb id-a 2800 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"w", "wide"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"q", "90"}}, "media.thumb id-a 1200 0.9", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"q", "0.1"}}, "media.thumb id-a 1200 0.3", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"q", "0"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
        {{{"id", "id-a"}, {"q", "nan"}}, "media.thumb id-a 1200 0.82", "image/jpeg", "jpeg-a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        media->clearCalls();
        const HTTPResponse image = handleMacMediaImage(context(), request({}, c.query));
        EXPECT_THAT(media->calls(), ElementsAre(c.call));
        EXPECT_EQ(image.statusCode, 200);
        EXPECT_EQ(image.contentType, c.contentType);
        EXPECT_EQ(replyText(image), c.body);
        EXPECT_EQ(image.extraHeaders, (HTTPHeaderMap{{"Cache-Control", "private, max-age=120"}}));
    }
    for (const Query& query :
         {Query{}, Query{{"id", ""}}, Query{{"id", "id-b"}}, Query{{"id", "id-b"}, {"raw", "1"}}}) {
        expectError(handleMacMediaImage(context(), request({}, query)), 404, "图片不存在或已失效");
    }
}

TEST_F(CatalogueRoutesTest, DocumentThumbnailsAskForTheirDefaultsAndSayWhichThingIsMissing) {
    files->thumbnails.withLock([](auto& t) { t["id-a"] = "jpeg-a"; });
    const std::vector<std::pair<Query, std::string>> cases = {
        {{{"id", "id-a"}}, "files.thumb id-a 960 0.8"},
        {{{"id", "id-a"}, {"w", "50"}, {"q", "75"}}, "files.thumb id-a 120 0.75"},
        {{{"id", "id-a"}, {"w", "5000"}, {"q", "-1"}}, "files.thumb id-a 1800 0.8"},
    };
    for (const auto& [query, call] : cases) {
        SCOPED_TRACE(call);
        files->clearCalls();
        const HTTPResponse thumb = awaitAnswer(
            [&](HttpResponder r) { handleMacFilesThumb(context(), request({}, query), std::move(r)); });
        EXPECT_THAT(files->calls(), ElementsAre(call));
        EXPECT_EQ(thumb.statusCode, 200);
        EXPECT_EQ(thumb.contentType, "image/jpeg");
        EXPECT_EQ(replyText(thumb), "jpeg-a");
        EXPECT_EQ(thumb.extraHeaders, (HTTPHeaderMap{{"Cache-Control", "private, max-age=180"}}));
    }
    expectError(
        awaitAnswer([&](HttpResponder r) { handleMacFilesThumb(context(), request(), std::move(r)); }), 404,
        "文件不存在或无缩略图");
    expectError(awaitAnswer([&](HttpResponder r) {
                    handleMacFilesThumb(context(), request({}, {{"id", "id-b"}}), std::move(r));
                }),
                404, "暂无缩略图");
}

// The two deliver routes side by side: their writers and texts differ, their procedure does not.
struct DeliverRoute {
    std::string name;
    HTTPResponse (*handler)(const InlineRouteContext&, const HttpRouteRequest&);
    std::string singleWrite;  // how one file goes on the clipboard
    std::string bulkWrite;    // how several do
    std::string nothingFound;
    std::string bulkFailure;
};

const std::vector<DeliverRoute> deliverRoutes = {
    {"macmedia", handleMacMediaDeliver, "files", "files", "这台电脑上没有可用的图片", "批量写入剪贴板失败"},
    {"macfiles", handleMacFilesDeliver, "copy", "refs", "这台电脑上没有可用的文件", "批量写入剪贴板失败"},
};

TEST_F(CatalogueRoutesTest, DeliverBodiesAreReadLenientlyAndPasteUnlessTheySayOtherwise) {
    for (const DeliverRoute& route : deliverRoutes) {
        SCOPED_TRACE(route.name);
        for (const char* body : {"", "not json", "[]", R"({"ids":"id-a"})", R"({"ids":["id-a",1]})",
                                 R"({"paste":true})", R"({"ids":null,"paste":true})"}) {
            SCOPED_TRACE(body);
            expectError(route.handler(context(), request(body)), 400, "bad json");
        }
        expectError(route.handler(context(), request(R"({"ids":[],"paste":true})")), 400, "missing ids");
        expectError(route.handler(context(), request(R"({"ids":[]})")), 400, "missing ids");
        expectError(route.handler(context(), request(R"({"ids":["nope","../a.png"],"paste":true})")), 404,
                    route.nothingFound);

        const std::vector<std::pair<std::string, bool>> flags = {
            {R"({"ids":["id-a"]})", true},
            {R"({"ids":["id-a"],"paste":true})", true},
            {R"({"ids":["id-a"],"paste":false})", false},
            {R"({"ids":["id-a"],"paste":0})", false},
            {R"({"ids":["id-a"],"paste":0.5})", false},
            {R"({"ids":["id-a"],"paste":-0.9})", false},
            {R"({"ids":["id-a"],"paste":2})", true},
            {R"({"ids":["id-a"],"paste":1e300})", true},
            {R"({"ids":["id-a"],"paste":"no"})", true},
            {R"({"ids":["id-a"],"paste":null})", true},
        };
        for (const auto& [body, pastes] : flags) {
            SCOPED_TRACE(body);
            mark();
            const HTTPResponse reply = route.handler(context(), request(body));
            EXPECT_EQ(replyJSON(reply)["message"], pastes ? "pasted:1" : "copied:1");
            if (pastes) {
                EXPECT_THAT(timeline(), ElementsAre("+0 " + route.singleWrite + " a.png", "+35 cmd+v"));
            } else {
                EXPECT_THAT(timeline(), ElementsAre("+0 " + route.singleWrite + " a.png"));
            }
        }
    }
}

TEST_F(CatalogueRoutesTest, SeveralItemsArePastedOneByOneExceptIntoTheFileManager) {
    struct Case {
        std::string front;
        bool paste;
        std::set<std::string> failing;
        std::string message;
        std::vector<std::string> timeline;  // "BULK" stands for the route's write of several files
    };
    const std::vector<Case> cases = {
        {editorID,
         true,
         {},
         "pasted:3",
         {"+0 copy a.png", "+45 cmd+v", "+360 copy b.png", "+45 cmd+v", "+360 copy c.png", "+45 cmd+v",
          "+400 BULK a.png,b.png,c.png"}},
        {editorID,
         true,
         {"b.png"},
         "pasted:2",
         {"+0 copy a.png", "+45 cmd+v", "+360 copy b.png failed", "+0 copy c.png", "+45 cmd+v",
          "+400 BULK a.png,b.png,c.png"}},
        {fileManagerID, true, {}, "pasted:3", {"+0 BULK a.png,b.png,c.png", "+35 cmd+v"}},
        {editorID, false, {}, "copied:3", {"+0 BULK a.png,b.png,c.png"}},
    };
    for (const DeliverRoute& route : deliverRoutes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(route.name + " " + c.front + " " + c.message);
            setFront(c.front);
            clipboard->failing.withLock([&](auto& f) { f = c.failing; });
            mark();
            const HTTPResponse reply = route.handler(
                context(), request(std::string(R"({"ids":["id-a","id-b","id-a","nope","id-c"],"paste":)") +
                                   (c.paste ? "true" : "false") + "}"));
            EXPECT_EQ(replyJSON(reply), nlohmann::json({{"ok", true}, {"message", c.message}}));
            std::vector<std::string> expected = c.timeline;
            for (std::string& line : expected) {
                if (const size_t at = line.find("BULK"); at != std::string::npos)
                    line.replace(at, 4, route.bulkWrite);
            }
            EXPECT_THAT(timeline(), ElementsAreArray(expected));
        }
    }
}

TEST_F(CatalogueRoutesTest, AFailedWriteIsAnErrorWithTheWritersTextWhenItHasOne) {
    clipboard->failing.withLock([](auto& f) { f = {"a.png"}; });
    clipboard->bulkFails.withLock([](bool& f) { f = true; });
    setFront(fileManagerID);
    for (const DeliverRoute& route : deliverRoutes) {
        SCOPED_TRACE(route.name);
        for (const std::optional<std::string>& text :
             {std::optional<std::string>("拒绝访问"), std::optional<std::string>()}) {
            clipboard->errorText.withLock([&](auto& t) { t = text; });
            // The picture writer gives no text of its own.
            const bool hasText = text && route.name == "macfiles";
            expectError(route.handler(context(), request(R"({"ids":["id-a"],"paste":true})")), 500,
                        hasText ? *text : "写入剪贴板失败");
            expectError(route.handler(context(), request(R"({"ids":["id-a","id-b"],"paste":true})")), 500,
                        hasText ? *text : route.bulkFailure);
        }
    }
    EXPECT_THAT(timeline(), ::testing::Each(::testing::Not(::testing::HasSubstr("cmd+v"))));
}

}  // namespace
}  // namespace tavlin
