#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/injection/keyboard_layout_resolver.h"
#include "tests/injection/engine_rig.h"
#include "tests/support/fake_keyboard_layout.h"

namespace tavlin {

// The engine's key actions and window rail, as "performZoom 1 3", "stepWindowRail -2" lines.
struct RecordingKeyActions final : KeyActions {
    explicit RecordingKeyActions(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void performZoom(bool zoomIn, int n) override {
        log->add("performZoom " + std::to_string(zoomIn) + " " + std::to_string(n));
    }
    void performHorizontalNav(bool back) override {
        log->add("performHorizontalNav " + std::to_string(back));
    }
    void quickAppSwitch(bool forward) override { log->add("quickAppSwitch " + std::to_string(forward)); }
    void holdAppSwitch(bool forward, int steps) override {
        log->add("holdAppSwitch " + std::to_string(forward) + " " + std::to_string(steps));
    }
    void cancelAppSwitch() override { log->add("cancelAppSwitch"); }
    void releaseAppSwitcher() override { log->add("releaseAppSwitcher"); }
    void postMediaKey(int keyType, int n) override {
        log->add("postMediaKey " + std::to_string(keyType) + " " + std::to_string(n));
    }
    std::optional<std::string> frontWindowTitle(int32_t pid) override {
        log->add("frontWindowTitle " + std::to_string(pid));
        return title;
    }
    std::shared_ptr<HookLog> log;
    std::optional<std::string> title;
};

struct RecordingWindowRail final : WindowRailActions {
    explicit RecordingWindowRail(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void focusRailItem(const std::string& id) override { log->add("focusRailItem [" + id + "]"); }
    void closeRailItem(const std::string& id) override { log->add("closeRailItem [" + id + "]"); }
    void stepWindowRail(int delta) override { log->add("stepWindowRail " + std::to_string(delta)); }
    std::shared_ptr<HookLog> log;
};

// An engine rig whose keyboard is the engine's own, over the US layout unless a layout is given.
struct KeyRig {
    explicit KeyRig(bool preLogin = false, std::shared_ptr<KeyboardLayout> layout = nullptr)
        : rig(preLogin, {makeDisplay(1, {0, 0, 1920, 1080}, true)}, [&](InjectionEngine::Dependencies& deps) {
              deps.hooks.keys = nullptr;
              deps.hooks.keyActions = actions;
              deps.hooks.windowRail = std::make_shared<RecordingWindowRail>(log);
              deps.keyboardLayout = std::move(layout);
              deps.typingLog = [log = typingLog](const std::string& line) { log->add(line); };
          }) {
        mark();
    }

    // Starts a new timeline: forgets the events so far and takes the clock's time as its origin.
    void mark() {
        rig.engine->waitUntilIdle();
        rig.poster->clear();
        log->clear();
        origin = rig.clock->monotonic();
    }

    // The events since mark(), each as "+MS LINE", MS the milliseconds since the event before (the
    // first: since mark()).
    std::vector<std::string> timeline() {
        rig.engine->waitUntilIdle();
        std::vector<std::string> out;
        double previous = origin;
        for (const PostedEvent& posted : rig.poster->events()) {
            out.push_back("+" + std::to_string(std::lround((posted.at - previous) * 1000)) + " " +
                          describe(posted));
            previous = posted.at;
        }
        return out;
    }

    // Milliseconds the key lane slept since mark().
    long elapsedMs() {
        rig.engine->waitUntilIdle();
        return std::lround((rig.clock->monotonic() - origin) * 1000);
    }

    // The key actions and rail calls since mark().
    std::vector<std::string> hookLines() {
        rig.engine->waitUntilIdle();
        return log->lines();
    }
    InjectionEngine& engine() { return *rig.engine; }

    std::shared_ptr<HookLog> log = std::make_shared<HookLog>();
    std::shared_ptr<RecordingKeyActions> actions = std::make_shared<RecordingKeyActions>(log);
    // The lines the engine logs when typing is stopped.
    std::shared_ptr<HookLog> typingLog = std::make_shared<HookLog>();
    EngineRig rig;
    double origin = 0;
};

}  // namespace tavlin
