#pragma once

#include <unistd.h>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/injection/uptime.h"
#include "tests/injection/engine_rig.h"
#include "tests/support/fake_accessibility.h"

namespace tavlin {

// Records the key combinations the actions ask for; a release of the app switcher goes to the
// engine's key actions, where the switcher lives.
struct SpecRecordingKeys final : KeyHandler {
    explicit SpecRecordingKeys(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void keyCombo(const std::string& spec, int n) override {
        log->add("keyCombo " + spec + " " + std::to_string(n));
    }
    void postKeyCombo(const std::string& spec, int n) override {
        log->add("postKeyCombo " + spec + " " + std::to_string(n));
    }
    void releaseAppSwitcher() override { actions()->releaseAppSwitcher(); }
    void releaseAppSwitcherIfHeld() override { actions()->releaseAppSwitcher(); }
    KeyActions* actions() const { return engine->hooks().keyActions.get(); }

    std::shared_ptr<HookLog> log;
    InjectionEngine* engine = nullptr;
};

// Answers gesture starts with one scripted snapshot (logging where it was asked) and serves a
// scripted last-stored snapshot.
struct ScriptedSurfaceProbe final : SurfaceProbe {
    explicit ScriptedSurfaceProbe(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    CursorSurfaceSnapshot surfaceSnapshotForGesture(uint64_t, bool allowSync, Point p) override {
        log->add("gestureSnapshot " + num(p.x) + " " + num(p.y) + (allowSync ? " sync" : ""));
        return gesture.snapshot();
    }
    TimedSurfaceSnapshot latestSurfaceSnapshot() override { return latest.snapshot(); }

    std::shared_ptr<HookLog> log;
    Guarded<CursorSurfaceSnapshot> gesture;
    Guarded<TimedSurfaceSnapshot> latest;
};

// A menu cache filled by hand; walks and invalidations are logged.
struct ScriptedMenus final : MenuDiscovery {
    explicit ScriptedMenus(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    std::optional<AppMenuCapabilities> menuCapabilities(int32_t pid, const std::string&) override {
        return cache.withLock([&](auto& c) -> std::optional<AppMenuCapabilities> {
            const auto it = c.find(pid);
            if (it == c.end()) return std::nullopt;
            return it->second;
        });
    }
    AppMenuCapabilities discoverMenus(int32_t pid, const std::string& title) override {
        log->add("discoverMenus " + std::to_string(pid) + " " + title);
        return {};
    }
    void invalidateMenuCache(std::optional<int32_t> pid) override {
        log->add("invalidateMenuCache " + (pid ? std::to_string(*pid) : std::string("all")));
    }
    void set(int32_t pid, AppMenuCapabilities caps) {
        cache.withLock([&](auto& c) { c[pid] = std::move(caps); });
    }

    std::shared_ptr<HookLog> log;
    Guarded<std::map<int32_t, AppMenuCapabilities>> cache;
};

struct RecordingRail final : WindowRailActions {
    explicit RecordingRail(std::shared_ptr<HookLog> log) : log(std::move(log)) {}
    void frontAppChanged(int32_t pid, const std::string& bundleID) override {
        log->add("frontAppChanged " + std::to_string(pid) + " " + bundleID);
    }
    std::shared_ptr<HookLog> log;
};

// An engine with its own pinch and key actions over recording fakes: the scroll handler and the key
// actions are the engine's defaults, key combinations are recorded, surfaces and menus scripted.
struct KeyActionsRig {
    KeyActionsRig()
        : rig(false, {makeDisplay(1, {0, 0, 1920, 1080}, true)}, [this](InjectionEngine::Dependencies& deps) {
              deps.hooks.scroll = nullptr;
              deps.hooks.keys = keys;
              deps.hooks.keyActions = nullptr;
              deps.hooks.surfaceProbe = probe;
              deps.hooks.menus = menus;
              deps.hooks.windowRail = std::make_shared<RecordingRail>(log);
              deps.accessibility = accessibility;
              deps.universalAccess = universalAccess;
          }) {
        keys->engine = rig.engine.get();
    }

    InjectionEngine& engine() { return *rig.engine; }
    KeyActions& actions() { return *rig.engine->hooks().keyActions; }
    // Runs `body` on the key lane and waits for it.
    void onKeyLane(std::function<void()> body) {
        rig.engine->afterOnKeyLane(std::chrono::nanoseconds(0), std::move(body));
        rig.engine->waitUntilIdle();
    }
    void setScrollZoom(bool on) { universalAccess->setBool("closeViewScrollWheelToggle", on); }
    void setFront(std::optional<RunningApplication> app) { rig.workspace->setFrontmost(std::move(app)); }
    uint64_t nowNs() const { return uptimeNs(*rig.clock); }

    // What the fakes above were asked, once the lanes are idle.
    std::vector<std::string> hookLines() {
        rig.engine->waitUntilIdle();
        return log->lines();
    }
    std::vector<std::string> events() { return rig.lines(); }
    void clear() {
        rig.engine->waitUntilIdle();
        log->clear();
        rig.poster->clear();
    }

    static int32_t ownPID() { return static_cast<int32_t>(::getpid()); }

    std::shared_ptr<HookLog> log = std::make_shared<HookLog>();
    std::shared_ptr<SpecRecordingKeys> keys = std::make_shared<SpecRecordingKeys>(log);
    std::shared_ptr<ScriptedSurfaceProbe> probe = std::make_shared<ScriptedSurfaceProbe>(log);
    std::shared_ptr<ScriptedMenus> menus = std::make_shared<ScriptedMenus>(log);
    std::shared_ptr<MemoryUserDefaults> universalAccess = std::make_shared<MemoryUserDefaults>();
    std::shared_ptr<FakeAccessibility> accessibility = std::make_shared<FakeAccessibility>();
    EngineRig rig;
};

}  // namespace tavlin
