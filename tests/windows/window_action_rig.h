#pragma once

// An engine over the scripted desktop of rail_fakes.h, with the window actions and the rail attached,
// a manual clock for the key lane's follow-ups and a main thread that is whatever thread asks.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/window_actions.h"
#include "TavlinMac/windows/window_rail_navigator.h"
#include "base/guarded.h"
#include "tests/support/forwarding_accessibility.h"
#include "tests/windows/rail_fakes.h"

namespace tavlin {

// Forwards to the scripted tree and records every write and action as a line
// ("SET 7 AXSize 300 200", "DO 9 AXPress"). A size limit makes a window refuse to grow past it.
class RecordingAccessibility final : public ForwardingAccessibility {
  public:
    explicit RecordingAccessibility(std::shared_ptr<FakeAccessibility> inner)
        : ForwardingAccessibility(std::move(inner)) {}

    void limitSize(AccessibilityElement element, Size max) {
        limits_.withLock([&](auto& l) { l[element.id] = max; });
    }
    std::vector<std::string> lines() const { return lines_.snapshot(); }
    void clear() {
        lines_.withLock([](auto& l) { l.clear(); });
    }

    bool setAttribute(AccessibilityElement e, const std::string& n, const AccessibilityValue& v) override {
        AccessibilityValue value = v;
        std::string text = std::to_string(e.id) + " " + n;
        if (const auto* size = std::get_if<Size>(&v)) {
            text += " " + std::to_string(int(size->width)) + " " + std::to_string(int(size->height));
            const auto limit = limits_.withLock([&](auto& l) -> std::optional<Size> {
                const auto found = l.find(e.id);
                return found == l.end() ? std::nullopt : std::optional<Size>(found->second);
            });
            if (limit) value = Size{std::min(size->width, limit->width), std::min(size->height, limit->height)};
        } else if (const auto* point = std::get_if<Point>(&v)) {
            text += " " + std::to_string(int(point->x)) + " " + std::to_string(int(point->y));
        } else if (const auto* flag = std::get_if<bool>(&v)) {
            text += *flag ? " 1" : " 0";
        }
        lines_.withLock([&](auto& l) { l.push_back("SET " + text); });
        return inner_->setAttribute(e, n, value);
    }
    bool performAction(AccessibilityElement e, const std::string& n) override {
        lines_.withLock([&](auto& l) { l.push_back("DO " + std::to_string(e.id) + " " + n); });
        return inner_->performAction(e, n);
    }

  private:
    Guarded<std::vector<std::string>> lines_;
    Guarded<std::map<uint64_t, Size>> limits_;
};

class CallerIsMainThread final : public MainThreadDispatcher {
  public:
    bool isMainThread() const override { return true; }
    void post(std::function<void()> task) override { task(); }
};

class RecordingKeyHandler final : public KeyHandler {
  public:
    void postKeyCombo(const std::string& spec, int repeatCount) override {
        posted.withLock([&](auto& p) { p.push_back(spec + " " + std::to_string(repeatCount)); });
    }
    Guarded<std::vector<std::string>> posted;
};

class RecordingOwnWindows final : public OwnWindows {
  public:
    bool perform(OwnWindowCommand command, const std::function<void()>& beforeClose) override {
        if (!hasWindow) return false;
        if (command == OwnWindowCommand::close && beforeClose) beforeClose();
        commands.push_back(command);
        return true;
    }
    bool hasWindow = true;
    std::vector<OwnWindowCommand> commands;
};

// How a scripted window is made.
struct RigWindow {
    std::string title = "doc";
    std::set<std::string> settable = {"AXPosition", "AXSize", "AXMinimized", "AXMain", "AXFocused"};
    std::vector<std::string> actions = {"AXRaise"};
    std::string role = "AXWindow";
    std::string subrole = "AXStandardWindow";
    bool focused = true;
    bool listed = true;  // the window server lists it on screen
    uint64_t wid = 0;    // 0: pid * 10
};

struct WindowActionRig {
    RailScene scene;
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<RecordingAccessibility> ax = std::make_shared<RecordingAccessibility>(scene.ax);
    std::shared_ptr<RecordingKeyHandler> keys = std::make_shared<RecordingKeyHandler>();
    std::shared_ptr<RecordingOwnWindows> ownWindows = std::make_shared<RecordingOwnWindows>();
    std::shared_ptr<WindowActionContext> context = std::make_shared<WindowActionContext>();
    std::shared_ptr<WindowActions> actions;
    std::shared_ptr<WindowRailNavigator> rail;
    Guarded<std::vector<std::string>> switched;
    std::unique_ptr<InjectionEngine> engine;

    WindowActionRig() {
        scene.displays->setDisplays({makeDisplay(1, {0, 0, 1280, 800}, true)});
        context->services = scene.services();
        context->services.accessibility = ax;
        context->ownWindows = ownWindows;
        context->ownBundleID = "org.example.Tavlin";
        actions = std::make_shared<WindowActions>(context);
        rail = std::make_shared<WindowRailNavigator>(context);
        InjectionEngine::Dependencies deps;
        deps.accessibility = ax;
        deps.workspace = scene.workspace;
        deps.displays = scene.displays;
        deps.clock = clock;
        deps.mainThread = std::make_shared<CallerIsMainThread>();
        deps.hooks.keys = keys;
        deps.hooks.windowRail = rail;
        deps.hooks.windowMedia = std::make_shared<SplitWindowMediaHandler>(actions->grab(), nullptr);
        engine = std::make_unique<InjectionEngine>(false, deps);
        actions->attach(engine.get());
        engine->setOnWindowRailSwitched([this](const std::optional<FrontAppSnapshot>& s) {
            switched.withLock([&](auto& l) { l.push_back(s ? "switched " + s->name + " " + s->windowTitle : "switched -"); });
        });
    }
    ~WindowActionRig() { engine->waitUntilIdle(); }


    // A window of application `pid` (made when new) that accessibility and the window server know.
    AccessibilityElement addWindow(int32_t pid, const std::string& name, Rect frame, RigWindow script = {}) {
        if (!scene.appElements.contains(pid)) scene.addApp(pid, name);
        FakeAccessibility::Node node;
        node.pid = pid;
        node.attributes["AXRole"] = script.role;
        node.attributes["AXSubrole"] = script.subrole;
        node.attributes["AXTitle"] = script.title;
        node.attributes["AXPosition"] = Point{frame.x, frame.y};
        node.attributes["AXSize"] = Size{frame.width, frame.height};
        node.attributes["AXMinimized"] = false;
        node.settable = script.settable;
        node.actions = script.actions;
        const AccessibilityElement window = scene.ax->add(std::move(node));
        const AccessibilityElement app = scene.appElements.at(pid);
        auto list = std::get<std::vector<AccessibilityElement>>(scene.ax->attributesOf(app).at("AXWindows"));
        list.push_back(window);
        scene.ax->putAttribute(app, "AXWindows", list);
        if (script.focused) scene.ax->putAttribute(app, "AXFocusedWindow", window);
        if (script.listed) scene.addServerWindow(script.wid ? script.wid : uint64_t(pid) * 10, pid, name, frame, true, script.title);
        return window;
    }

    // A button the window names under `attribute`, pressable unless disabled.
    AccessibilityElement addButton(AccessibilityElement window, const std::string& attribute, bool enabled = true) {
        FakeAccessibility::Node node;
        node.pid = *scene.ax->pid(window);
        node.attributes["AXRole"] = std::string("AXButton");
        node.attributes["AXEnabled"] = enabled;
        if (enabled) node.actions = {"AXPress"};
        const AccessibilityElement button = scene.ax->add(std::move(node));
        scene.ax->putAttribute(window, attribute, button);
        return button;
    }

    void setFront(int32_t pid, const std::string& name) {
        scene.workspace->setFrontmost(RunningApplication{"org.example." + name, name, pid});
        scene.ax->putAttribute(scene.appElements.at(pid), "AXFrontmost", true);
    }

    std::optional<Rect> frameOf(AccessibilityElement window) { return axWindowFrame(*ax, window); }
    void idle() { engine->waitUntilIdle(); }
};

}  // namespace tavlin
