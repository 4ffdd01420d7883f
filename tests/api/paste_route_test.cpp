#include "TavlinMac/api/paste_route.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/api/inline_routes_fixture.h"

namespace tavlin {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class PasteRouteTest : public InlineRoutesTest {
  protected:
    PasteRouteTest() {
        upload("a.png");
        upload("b.txt");
        upload("c.pdf");
    }

    HTTPResponse paste(std::string_view body) {
        mark();
        return handlePaste(context(), request(body));
    }

    static void expectMessage(const HTTPResponse& response, const std::string& message) {
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(replyJSON(response), nlohmann::json({{"ok", true}, {"message", message}}));
    }
    static void expectError(const HTTPResponse& response, int status, const std::string& error) {
        EXPECT_EQ(response.statusCode, status);
        EXPECT_EQ(replyJSON(response), nlohmann::json({{"ok", false}, {"error", error}}));
    }
};

TEST_F(PasteRouteTest, BodiesThatNameNoStoredUploadPressCommandVForTheClipboardAsItIs) {
    std::filesystem::create_directory(uploads.path() / "folder");
    std::filesystem::create_symlink(uploads.path() / "a.png", uploads.path() / "link.png");
    for (const char* body :
         {"", "not json", "[]", "{}", R"({"files":[]})", R"({"files":"a.png"})", R"({"files":["a.png",7]})",
          R"({"files":["missing.txt"]})", R"({"files":["../../etc/passwd"]})", R"({"files":["folder"]})",
          R"({"files":["link.png"]})"}) {
        SCOPED_TRACE(body);
        expectMessage(paste(body), "pasted");
        EXPECT_THAT(timeline(), ElementsAre("+0 cmd+v"));
    }
}

TEST_F(PasteRouteTest, OneFileGoesOnTheClipboardAndIsPastedAfterItSettles) {
    // Only the last component of a name counts, made safe as uploads are stored.
    for (const char* body : {R"({"files":["a.png"]})", R"({"files":["../x/a.png"]})",
                             R"({"files":["a.png","missing.txt"]})", R"({"files":[" a.png. "]})"}) {
        SCOPED_TRACE(body);
        expectMessage(paste(body), "pasted 1");
        EXPECT_THAT(timeline(), ElementsAre("+0 copy a.png", "+35 cmd+v"));
    }
}

TEST_F(PasteRouteTest, TheFileManagerTakesEveryFileWithOneKeystroke) {
    // The desktop file registered for folders names the file manager.
    ASSERT_EQ(catalog->fileManagerID(), std::string(fileManagerID));
    for (const std::string& front :
         {std::string(fileManagerID), std::string("ORG.EXAMPLE.FILES"), std::string("com.apple.finder")}) {
        SCOPED_TRACE(front);
        setFront(front);
        expectMessage(paste(R"({"files":["a.png","b.txt","c.pdf"]})"), "pasted 3");
        EXPECT_THAT(timeline(), ElementsAre("+0 refs a.png,b.txt,c.pdf", "+35 cmd+v"));
    }
}

TEST_F(PasteRouteTest, AnotherProgramGetsOneFileAtATimeAndTheCountIsOfTheFilesPasted) {
    struct Case {
        std::set<std::string> failing;
        std::string message;
        std::vector<std::string> timeline;
    };
    const std::vector<Case> cases = {
        {{},
         "pasted 3",
         {"+0 copy a.png", "+45 cmd+v", "+360 copy b.txt", "+45 cmd+v", "+360 copy c.pdf", "+45 cmd+v",
          "+400 refs a.png,b.txt,c.pdf"}},
        // A file that cannot be copied is skipped: no keystroke and no pause, and it is not counted.
        {{"b.txt"},
         "pasted 2",
         {"+0 copy a.png", "+45 cmd+v", "+360 copy b.txt failed", "+0 copy c.pdf", "+45 cmd+v",
          "+400 refs a.png,b.txt,c.pdf"}},
        {{"c.pdf"},
         "pasted 2",
         {"+0 copy a.png", "+45 cmd+v", "+360 copy b.txt", "+45 cmd+v", "+360 copy c.pdf failed",
          "+0 refs a.png,b.txt,c.pdf"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        clipboard->failing.withLock([&](auto& f) { f = c.failing; });
        expectMessage(paste(R"({"files":["a.png","b.txt","c.pdf"]})"), c.message);
        EXPECT_THAT(timeline(), ElementsAreArray(c.timeline));
    }
}

TEST_F(PasteRouteTest, NothingReachingTheClipboardIsAnErrorWithoutAKeystroke) {
    struct Case {
        std::string name;
        std::string body;
        std::string front;
        std::optional<std::string> errorText;
        std::string error;
        std::vector<std::string> timeline;
    };
    const std::vector<Case> cases = {
        {"one file",
         R"({"files":["a.png"]})",
         editorID,
         "无法读取文件",
         "无法读取文件",
         {"+0 copy a.png failed"}},
        {"one file, no text",
         R"({"files":["a.png"]})",
         editorID,
         std::nullopt,
         "写入剪贴板失败",
         {"+0 copy a.png failed"}},
        {"every file",
         R"({"files":["a.png","b.txt"]})",
         editorID,
         "无法读取文件",
         "无法读取文件",
         {"+0 copy a.png failed", "+0 copy b.txt failed", "+0 refs a.png,b.txt"}},
        {"file manager",
         R"({"files":["a.png","b.txt"]})",
         fileManagerID,
         std::nullopt,
         "写入剪贴板失败",
         {"+0 refs a.png,b.txt failed"}},
    };
    clipboard->failing.withLock([](auto& f) { f = {"a.png", "b.txt"}; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        setFront(c.front);
        clipboard->errorText.withLock([&](auto& t) { t = c.errorText; });
        clipboard->bulkFails.withLock([&](bool& f) { f = c.front == fileManagerID; });
        expectError(paste(c.body), 500, c.error);
        EXPECT_THAT(timeline(), ElementsAreArray(c.timeline));
    }
}

// Without a way to post events the reply keeps its word, but says the keystroke never went; the files
// still reach the clipboard.
TEST_F(PasteRouteTest, AKeystrokeThatCannotBePostedIsNoPaste) {
    struct Case {
        std::string body;
        std::string front;
        std::string message;
        std::vector<std::string> timeline;
    };
    const std::vector<Case> cases = {
        {"", editorID, "pasted", {}},
        {R"({"files":["a.png"]})", editorID, "pasted 1", {"+0 copy a.png"}},
        {R"({"files":["a.png","b.txt"]})", editorID, "pasted 0", {"+0 copy a.png", "+45 refs a.png,b.txt"}},
        {R"({"files":["a.png","b.txt"]})", fileManagerID, "pasted 2", {"+0 refs a.png,b.txt"}},
    };
    poster->setAvailable(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body + " " + c.front);
        setFront(c.front);
        const HTTPResponse response = paste(c.body);
        EXPECT_EQ(response.statusCode, 200);
        EXPECT_EQ(replyJSON(response),
                  nlohmann::json({{"ok", false}, {"message", c.message}, {"error", "unavailable"}}));
        EXPECT_THAT(timeline(), ElementsAreArray(c.timeline));
    }
}

TEST_F(PasteRouteTest, UploadedNamesResolveInsideTheUploadFolderOnly) {
    upload("report.txt");
    EXPECT_EQ(
        uploadedFileURLs(uploads.path(), {"report.txt", "a/../../report.txt", "nope", "..", "/", "c.pdf"}),
        (std::vector<std::filesystem::path>{uploads.path() / "report.txt", uploads.path() / "report.txt",
                                            uploads.path() / "c.pdf"}));
    EXPECT_THAT(uploadedFileURLs(uploads.path(), {"", "...", "../inline-apps/x"}), IsEmpty());
}

}  // namespace
}  // namespace tavlin
