#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/system_ui/system_ui_dependencies.h"
#include "base/guarded.h"
#include "tests/support/fake_accessibility.h"
#include "tests/support/fake_displays.h"
#include "tests/support/fake_event_poster.h"
#include "tests/support/fake_system_preferences.h"
#include "tests/support/fake_window_system.h"
#include "tests/support/fake_workspace.h"

namespace tavlin {

// Records every key request as "sync esc 1", "queue cmd+tab 1", "post ctrl+right 4". Key-lane work
// waits until runLane(); a reaction may answer a posted combination (the system reacting to it). While
// `engineGone` is set, queued combinations and lane work are refused as with no engine.
class RecordingSystemKeys final : public SystemKeys {
  public:
    Guarded<bool> engineGone{false};

    void keyComboSync(const std::string& spec, int n) override { note("sync", spec, n); }
    bool keyCombo(const std::string& spec, int n) override {
        if (engineGone.snapshot()) return false;
        note("queue", spec, n);
        return true;
    }
    void postKeyCombo(const std::string& spec, int n) override { note("post", spec, n); }
    bool onKeyLane(std::function<void()> task) override {
        if (engineGone.snapshot()) return false;
        lane_.withLock([&](std::vector<std::function<void()>>& l) { l.push_back(std::move(task)); });
        return true;
    }

    void runLane() {
        for (;;) {
            std::vector<std::function<void()>> tasks =
                lane_.withLock([](std::vector<std::function<void()>>& l) { return std::exchange(l, {}); });
            if (tasks.empty()) return;
            for (auto& t : tasks) t();
        }
    }
    std::vector<std::string> lines() const { return lines_.snapshot(); }
    void react(std::string spec, std::function<void()> reaction) {
        reactions_.withLock([&](auto& r) { r[std::move(spec)] = std::move(reaction); });
    }

  private:
    void note(const char* how, const std::string& spec, int n) {
        lines_.withLock([&](std::vector<std::string>& l) {
            l.push_back(std::string(how) + " " + spec + " " + std::to_string(n));
        });
        std::function<void()> reaction = reactions_.withLock([&](auto& r) {
            auto it = r.find(spec);
            return it == r.end() ? std::function<void()>() : it->second;
        });
        if (reaction) reaction();
    }
    Guarded<std::vector<std::string>> lines_;
    Guarded<std::vector<std::function<void()>>> lane_;
    Guarded<std::map<std::string, std::function<void()>>> reactions_;
};

// Window-server windows of the overviews: layer 14 every window, 19 one application's, 18 other.
inline WindowInfo overviewWindow(int layer) {
    WindowInfo w;
    w.ownerName = "WindowManager";
    w.layer = layer;
    w.onScreen = true;
    w.frame = {0, 0, 1920, 1080};
    return w;
}

inline WindowInfo appWindow(std::string owner, Rect frame, int layer = 0) {
    WindowInfo w;
    w.ownerName = std::move(owner);
    w.frame = frame;
    w.layer = layer;
    w.onScreen = true;
    return w;
}

// Fakes of every dependency over a manual clock; the system has its own shortcuts unless told.
struct SystemUiRig {
    SystemUiRig() {
        deps.windowSystem = windows;
        deps.workspace = workspace;
        deps.accessibility = ax;
        deps.preferences = preferences;
        deps.poster = poster;
        deps.displays = displays;
        deps.keys = keys;
        deps.clock = clock;
        deps.fileExists = [](const std::filesystem::path&) { return false; };
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<FakeWindowSystem> windows = std::make_shared<FakeWindowSystem>();
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<FakeAccessibility> ax = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeSystemPreferences> preferences = std::make_shared<FakeSystemPreferences>();
    std::shared_ptr<FakeEventPoster> poster = std::make_shared<FakeEventPoster>(clock);
    std::shared_ptr<FakeDisplays> displays =
        std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{makeDisplay(1, {0, 0, 1920, 1080}, true)});
    std::shared_ptr<RecordingSystemKeys> keys = std::make_shared<RecordingSystemKeys>();
    SystemUiDependencies deps;
};

}  // namespace tavlin
