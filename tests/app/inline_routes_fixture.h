#pragma once

// The inline and catalogue routes over the program's own input engine (posting into a recording
// poster, paced by a manual clock), the desktop catalogue of a few desktop files, an upload folder,
// and recording clipboard, catalogues and front application. A test reads what happened as one
// timeline: clipboard writes and keystrokes, each with the pause before it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "TavlinMac/app/route_groups.h"
#include "TavlinMac/apps/app_catalogue_routes.h"
#include "TavlinMac/apps/desktop_app_catalog.h"
#include "TavlinMac/overlays/presenter_notes_route.h"
#include "TavlinMac/probes/editable_route.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/windows/window_routes.h"
#include "base/clock.h"
#include "base/guarded.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_mac_catalogues.h"
#include "tests/support/fake_session.h"
#include "tests/support/fake_workspace.h"
#include "tests/support/temp_dir.h"
#include "tests/support/text_file.h"

namespace tavlin {

// A clipboard that takes every write, except the copies (and single-file writes) of the files named in
// `failing` (by file name) and, when `bulkFails` is set, the writes of several files at once. Each write is
// logged with the clock's time: "copy a.png", "copy b.txt failed", "refs a.png,b.txt", "files a.png".
class RecordingClipboard final : public ClipboardService {
  public:
    struct Write {
        double at = 0;
        std::string line;
    };

    explicit RecordingClipboard(std::shared_ptr<Clock> clock) : clock_(std::move(clock)) {}

    Guarded<std::set<std::string>> failing;
    Guarded<bool> bulkFails{false};
    // The error text failed writes give; none: they give no text.
    Guarded<std::optional<std::string>> errorText{std::string("无法读取文件")};

    CopyResult copyFileToPasteboard(const std::filesystem::path& url, const std::string& mimeType) override {
        const bool fails = failing.snapshot().count(url.filename().string()) > 0;
        record("copy " + url.filename().string() + (fails ? " failed" : ""));
        return {fileKind(url, mimeType), !fails, fails ? errorText.snapshot() : std::nullopt};
    }
    WriteResult writeFileReferences(const std::vector<std::filesystem::path>& urls) override {
        const bool fails = bulkFails.snapshot();
        record("refs " + names(urls) + (fails ? " failed" : ""));
        return {!fails, fails ? errorText.snapshot() : std::nullopt};
    }
    bool writeFiles(const std::vector<std::filesystem::path>& urls) override {
        const bool fails =
            urls.size() == 1 ? failing.snapshot().count(names(urls)) > 0 : bulkFails.snapshot();
        record("files " + names(urls) + (fails ? " failed" : ""));
        return !fails;
    }

    std::vector<Write> writes() const { return writes_.snapshot(); }
    void clear() {
        writes_.withLock([](auto& w) { w.clear(); });
    }

  private:
    static std::string names(const std::vector<std::filesystem::path>& urls) {
        std::string line;
        for (const auto& url : urls) line += (line.empty() ? "" : ",") + url.filename().string();
        return line;
    }
    void record(std::string line) {
        writes_.withLock([&](auto& w) { w.push_back({clock_->monotonic(), std::move(line)}); });
    }

    std::shared_ptr<Clock> clock_;
    Guarded<std::vector<Write>> writes_;
};

class ScriptedFrontApp final : public FrontAppMonitor {
  public:
    Guarded<FrontAppSnapshot> snapshot;
    FrontAppSnapshot currentSnapshot() override { return snapshot.snapshot(); }
    FrontAppSnapshot snapshotRefreshingTitle() override { return snapshot.snapshot(); }
};

inline nlohmann::json replyJSON(const HTTPResponse& response) {
    return nlohmann::json::parse(response.body.begin(), response.body.end(), nullptr, false);
}

inline std::string replyText(const HTTPResponse& response) {
    return {response.body.begin(), response.body.end()};
}

class InlineRoutesTest : public ::testing::Test {
  protected:
    // The desktop's file manager (registered for folders) and an editor.
    static constexpr const char* fileManagerID = "org.example.Files";
    static constexpr const char* editorID = "org.example.Editor";

    InlineRoutesTest() {
        writeTextFile(
            apps.path() / (std::string(fileManagerID) + ".desktop"),
            "[Desktop Entry]\nType=Application\nName=Files\nExec=files\nMimeType=inode/directory;\n");
        writeTextFile(apps.path() / (std::string(editorID) + ".desktop"),
                      "[Desktop Entry]\nType=Application\nName=Editor\nExec=editor\nMimeType=text/plain;\n");
        DesktopAppCatalog::Options options;
        options.searchDirs = std::vector<std::filesystem::path>{apps.path()};
        options.configDirs = std::vector<std::filesystem::path>{};
        catalog = std::make_shared<DesktopAppCatalog>(std::move(options));

        InjectionEngine::Dependencies deps;
        deps.poster = poster;
        deps.session = session;
        deps.workspace = workspace;
        deps.clock = clock;
        deps.mainThread = mainThread;
        engine = std::make_shared<InjectionEngine>(false, std::move(deps));
        setFront(editorID);
    }

    ~InlineRoutesTest() override { engine->waitUntilIdle(); }

    InlineRouteContext context() {
        InlineRouteContext c;
        c.engine = engine;
        c.frontApp = frontApp;
        c.catalog = catalog;
        c.clipboard = clipboard;
        c.media = media;
        c.files = files;
        c.uploadDirectory = uploads.path();
        c.notifySensitiveActivity = [this](RemoteSensitiveActivityKind kind) {
            activity.withLock([&](auto& a) { a.push_back(kind); });
        };
        return c;
    }

    void setFront(const std::string& identifier) {
        workspace->setFrontmost(RunningApplication{identifier, identifier, 4242, true});
    }

    // A stored upload of that name.
    std::filesystem::path upload(const std::string& name, const std::string& content = "bytes") {
        const std::filesystem::path path = uploads.path() / name;
        writeTextFile(path, content);
        return path;
    }

    static HttpRouteRequest request(std::string_view body = {},
                                    std::map<std::string, std::string, std::less<>> query = {}) {
        HttpRouteRequest r;
        r.head.method = body.empty() ? "GET" : "POST";
        r.head.queryItems = std::move(query);
        r.body.assign(body.begin(), body.end());
        return r;
    }

    // The answer of a handler that may answer from another thread.
    template <class Handler>
    HTTPResponse awaitAnswer(Handler handler) {
        auto promise = std::make_shared<std::promise<HTTPResponse>>();
        std::future<HTTPResponse> answer = promise->get_future();
        handler(HttpResponder([promise](HTTPResponse response) { promise->set_value(std::move(response)); }));
        if (answer.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
            ADD_FAILURE() << "no answer";
            return {0, "", "", {}, {}, false};
        }
        return answer.get();
    }

    // Forgets what happened so far and takes the clock's time as the timeline's origin.
    void mark() {
        engine->waitUntilIdle();
        poster->clear();
        clipboard->clear();
        origin = clock->monotonic();
    }

    static constexpr double modifierReleasePause = 0.003;

    // Clipboard writes and keystrokes since mark(), as "+MS WHAT", MS the milliseconds of pause since
    // the step before ended. A command-V (command down, V, command up) is one step "cmd+v"; any other
    // key event stands as its own line.
    std::vector<std::string> timeline() {
        engine->waitUntilIdle();
        struct Step {
            double start, end;
            std::string what;
        };
        std::vector<Step> steps;
        for (const RecordingClipboard::Write& write : clipboard->writes()) {
            steps.push_back({write.at, write.at, write.line});
        }
        std::optional<double> commandDown;
        std::string keys;
        for (const PostedEvent& posted : poster->events()) {
            const std::string line = describe(posted);
            if (line == "KEY FLAGS 55 flags=0x100000" && !commandDown) {
                commandDown = posted.at;
                keys.clear();
            } else if (line == "KEY FLAGS 55 flags=0x0" && commandDown) {
                // The keystroke ends with the keyboard's pause after letting go of command.
                steps.push_back(
                    {*commandDown, posted.at + modifierReleasePause, keys == "9" ? "cmd+v" : "cmd+" + keys});
                commandDown.reset();
            } else if (commandDown && line.starts_with("KEY DOWN ")) {
                keys = line.substr(9, line.find(' ', 9) - 9);
            } else if (!commandDown) {
                steps.push_back({posted.at, posted.at, line});
            }
        }
        std::stable_sort(steps.begin(), steps.end(),
                         [](const Step& a, const Step& b) { return a.start < b.start; });
        std::vector<std::string> lines;
        double previous = origin;
        for (const Step& step : steps) {
            lines.push_back("+" + std::to_string(std::lround((step.start - previous) * 1000)) + " " +
                            step.what);
            previous = step.end;
        }
        return lines;
    }

    TempDir apps{"tavlin-inline-apps"};
    TempDir uploads{"tavlin-inline-uploads"};
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>(clock, Point{500, 300});
    std::shared_ptr<FakeSession> session = std::make_shared<FakeSession>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<MainThreadLoop> mainThread = std::make_shared<MainThreadLoop>();
    std::shared_ptr<DesktopAppCatalog> catalog;
    std::shared_ptr<InjectionEngine> engine;
    std::shared_ptr<ScriptedFrontApp> frontApp = std::make_shared<ScriptedFrontApp>();
    std::shared_ptr<RecordingClipboard> clipboard = std::make_shared<RecordingClipboard>(clock);
    std::shared_ptr<RecordingMacMediaService> media = std::make_shared<RecordingMacMediaService>();
    std::shared_ptr<RecordingMacFileService> files = std::make_shared<RecordingMacFileService>();
    Guarded<std::vector<RemoteSensitiveActivityKind>> activity;
    double origin = 0;
};

}  // namespace tavlin
