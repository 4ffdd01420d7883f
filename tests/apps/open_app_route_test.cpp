// The open route: where it reads the application from, its answers, and a launch through the real
// desktop-file launcher with a fixture program that records its arguments.
#include "TavlinMac/apps/open_app_route.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "TavlinMac/apps/desktop_app_catalog.h"
#include "platform/x11/desktop_launcher.h"
#include "tests/apps/app_catalog_fixture.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

namespace fs = std::filesystem;

HttpRouteRequest openRequest(std::map<std::string, std::string, std::less<>> query, std::string body = "") {
    HttpRouteRequest request;
    request.head.method = body.empty() ? "GET" : "POST";
    request.head.path = "/api/v2/open";
    request.head.queryItems = std::move(query);
    request.body.assign(body.begin(), body.end());
    return request;
}

TEST(OpenAppRouteTest, TheIdentifierComesFromTheQueryElseTheBody) {
    const struct {
        std::map<std::string, std::string, std::less<>> query;
        std::string body;
        std::optional<std::string> expected;
    } cases[] = {
        {{{"bundle_id", "c"}, {"app", "b"}, {"a", "a"}}, "", "a"},
        {{{"bundle_id", "c"}, {"app", "b"}}, R"({"a":"x"})", "b"},
        {{{"a", ""}, {"app", "b"}}, R"({"app":"Notes"})", "Notes"},
        {{}, R"({"a":7,"app":"Notes","bundle_id":"n"})", "Notes"},
        {{}, R"({"path":"/p.desktop","argument":"arg"})", "/p.desktop"},
        {{}, R"({"argument":"arg"})", "arg"},
        {{}, R"({"a":null,"argument":5})", std::nullopt},
        {{}, R"({"a":""})", std::nullopt},
        {{}, R"(["Notes"])", std::nullopt},
        {{}, "not json", std::nullopt},
        {{}, "", std::nullopt},
        {{{"a", "   "}}, "", "   "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(openRouteIdentifier(openRequest(c.query, c.body)), c.expected) << c.body;
}

// Records what it is asked to launch; answers as told.
class ScriptedCatalog final : public AppCatalogService {
  public:
    AppLaunchResult launchApp(const std::string& identifier) override {
        asked.push_back(identifier);
        return identifier == "Notes" ? AppLaunchResult{true, std::nullopt}
                                     : AppLaunchResult{false, std::string("找不到应用：") + identifier};
    }
    std::vector<std::string> asked;
};

struct Answer {
    int status = 0;
    nlohmann::json body;
};

Answer answer(const ApiRouter::RouteHandler& route, HttpRouteRequest request) {
    Answer out;
    route(std::move(request), HttpResponder([&](HTTPResponse response) {
              out.status = response.statusCode;
              out.body = nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
          }));
    return out;
}

ApiRouter::WorkExecutor inline_() {
    return [](std::function<void()> work) { work(); };
}

TEST(OpenAppRouteTest, AnswersTheLaunchOrMissingApp) {
    auto catalog = std::make_shared<ScriptedCatalog>();
    const auto route = makeOpenAppRoute(catalog, inline_());
    Answer a = answer(route, openRequest({{"a", ""}}, R"({"app":"Notes"})"));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, nlohmann::json::parse(R"({"ok":true})"));
    a = answer(route, openRequest({{"a", "Mail"}}));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, nlohmann::json::parse(R"({"ok":false,"error":"找不到应用：Mail"})"));
    a = answer(route, openRequest({}, "{}"));
    EXPECT_EQ(a.status, 400);
    EXPECT_EQ(a.body, nlohmann::json::parse(R"({"ok":false,"error":"missing app"})"));
    EXPECT_EQ(catalog->asked, (std::vector<std::string>{"Notes", "Mail"}));

    // Spaces only reach the catalogue, which refuses them.
    DesktopAppCatalog real(
        {std::nullopt, std::vector<fs::path>{}, std::vector<fs::path>{}, nullptr, nullptr, nullptr, 2.0, {}});
    a = answer(makeOpenAppRoute(std::shared_ptr<AppCatalogService>(&real, [](auto*) {}), inline_()),
               openRequest({{"app", "  "}}));
    EXPECT_EQ(a.status, 200);
    EXPECT_EQ(a.body, nlohmann::json::parse(R"({"ok":false,"error":"missing app identifier"})"));
}

// The real launcher behind the workspace interface.
class DesktopFileWorkspace final : public Workspace {
  public:
    bool available() const override { return true; }
    std::optional<RunningApplication> frontmostApplication() override { return std::nullopt; }
    std::optional<std::string> launchApplication(const fs::path& desktopFile) override {
        return launchDesktopFile(desktopFile);
    }
};

// A program that writes its arguments, one per line, then its working folder, to a file it
// renames into place when done, so a reader sees all or nothing.
struct RecorderRig {
    CatalogFolders f;
    fs::path recorder = f.dir.path() / "bin/record args";
    fs::path output = f.dir.path() / "argv.txt";
    fs::path marker = f.dir.path() / "pwned";

    RecorderRig() {
        writeTextFile(recorder,
                      "#!/bin/sh\n"
                      "out='" +
                          output.string() +
                          "'\n"
                          "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$out.tmp\"\n"
                          "pwd >> \"$out.tmp\"\n"
                          "mv \"$out.tmp\" \"$out\"\n");
        ::chmod(recorder.c_str(), 0755);
        fs::create_directories(f.dir.path() / "work");
    }
    std::string recorded() const {
        return waitUntil([&] { return fs::exists(output); }) ? readTextFile(output) : "";
    }
};

TEST(OpenAppRouteTest, LaunchingRunsTheExecLineWithoutAShellOrThePhonesText) {
    RecorderRig rig;
    // The key-file escapes (\s, \\) come first, then the quoting rules.
    rig.f.write(rig.f.user / "org.example.Recorder.desktop",
                "[Desktop Entry]\nType=Application\nName=Recorder\n"
                "Exec=\"" +
                    rig.recorder.string() +
                    "\" --open %U \"two words\" 'single' "
                    "\"say \\\\\"hi\\\\\"\" a\\sb --file=%f 100%% ; touch " +
                    rig.marker.string() +
                    " %i %c %k\n"
                    "Path=" +
                    (rig.f.dir.path() / "work").string() + "\n");
    auto options = rig.f.options();
    options.workspace = std::make_shared<DesktopFileWorkspace>();
    auto catalog = std::make_shared<DesktopAppCatalog>(options);
    const auto route = makeOpenAppRoute(catalog, inline_());

    // Shell syntax in what the phone sends names no application, and runs nothing.
    for (const std::string& evil : std::vector<std::string>{
             "Recorder; touch " + rig.marker.string(), "$(touch " + rig.marker.string() + ")",
             "`touch " + rig.marker.string() + "`", "Recorder && touch " + rig.marker.string()}) {
        const Answer a = answer(route, openRequest({{"a", evil}}));
        EXPECT_EQ(a.body, (nlohmann::json{{"ok", false}, {"error", "找不到应用：" + evil}})) << evil;
    }

    const Answer a = answer(route, openRequest({{"a", " recorder "}}));
    EXPECT_EQ(a.body, nlohmann::json::parse(R"({"ok":true})"));
    EXPECT_EQ(rig.recorded(), "--open\ntwo words\n'single'\nsay \"hi\"\na\nb\n--file=\n100%\n;\ntouch\n" +
                                  rig.marker.string() + "\n" + (rig.f.dir.path() / "work").string() + "\n");
    EXPECT_FALSE(fs::exists(rig.marker));
}

TEST(OpenAppRouteTest, ABrokenOrMissingProgramIsAFailureNotASuccess) {
    CatalogFolders f;
    f.write(f.user / "broken.desktop",
            "[Desktop Entry]\nType=Application\nName=Broken\nExec=\"unterminated\n");
    f.write(f.user / "absent.desktop",
            "[Desktop Entry]\nType=Application\nName=Absent\nExec=/nonexistent/tavlin-program %U\n");
    auto options = f.options();
    options.workspace = std::make_shared<DesktopFileWorkspace>();
    DesktopAppCatalog catalog(options);
    const AppLaunchResult broken = catalog.launchApp("broken");
    EXPECT_FALSE(broken.ok);
    EXPECT_EQ(broken.error, "no valid command in broken.desktop");
    const AppLaunchResult absent = catalog.launchApp("absent");
    EXPECT_FALSE(absent.ok);
    ASSERT_TRUE(absent.error);
    EXPECT_NE(absent.error->find("/nonexistent/tavlin-program"), std::string::npos);
}

}  // namespace
}  // namespace tavlin
