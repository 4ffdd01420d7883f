#include "TavlinMac/windows/system_front_app_monitor.h"

#include <gtest/gtest.h>
#include <future>

#include "tests/support/manual_main_actor.h"
#include "tests/windows/rail_fakes.h"

namespace tavlin {
namespace {

// Workspace reports the test fires on its own (main) thread.
class FakeFrontAppEvents final : public FrontAppEvents {
  public:
    std::optional<RunningApplication> frontmostApplication() override {
        std::lock_guard lock(mutex_);
        return front;
    }
    uint64_t observeActivation(Activation callback) override {
        std::lock_guard lock(mutex_);
        activations[++nextID] = std::move(callback);
        return nextID;
    }
    uint64_t observeSpaceChange(SpaceChange callback) override {
        std::lock_guard lock(mutex_);
        spaceChanges[++nextID] = std::move(callback);
        return nextID;
    }
    void removeObserver(uint64_t id) override {
        std::lock_guard lock(mutex_);
        activations.erase(id);
        spaceChanges.erase(id);
    }

    void setFront(std::optional<RunningApplication> app) {
        std::lock_guard lock(mutex_);
        front = std::move(app);
    }
    void activate(const RunningApplication& app) {
        setFront(app);
        for (auto& [id, callback] : copy(activations)) callback(app);
    }
    void switchDesktop() {
        for (auto& [id, callback] : copy(spaceChanges)) callback();
    }
    std::size_t observerCount() {
        std::lock_guard lock(mutex_);
        return activations.size() + spaceChanges.size();
    }

  private:
    template <class M>
    M copy(const M& map) {
        std::lock_guard lock(mutex_);
        return map;
    }
    std::mutex mutex_;
    std::optional<RunningApplication> front;
    std::map<uint64_t, Activation> activations;
    std::map<uint64_t, SpaceChange> spaceChanges;
    uint64_t nextID = 0;
};

// Records registrations; the test delivers notifications as the main run loop would.
class FakeObservers final : public AccessibilityObservers {
  public:
    struct Log {
        std::vector<int32_t> made;
        std::set<std::pair<uint64_t, std::string>> live;
        std::map<int32_t, Callback> callbacks;
    };

    class Observer final : public AccessibilityObserver {
      public:
        Observer(std::shared_ptr<Log> log) : log_(std::move(log)) {}
        bool add(AccessibilityElement element, const std::string& name) override {
            log_->live.insert({element.id, name});
            return true;
        }
        void remove(AccessibilityElement element, const std::string& name) override {
            log_->live.erase({element.id, name});
        }

      private:
        std::shared_ptr<Log> log_;
    };

    std::unique_ptr<AccessibilityObserver> makeObserver(int32_t pid, Callback callback) override {
        log->made.push_back(pid);
        log->callbacks[pid] = std::move(callback);
        return std::make_unique<Observer>(log);
    }
    void notify(int32_t pid, AccessibilityElement element, const std::string& name) {
        log->callbacks.at(pid)(element, name);
    }

    std::shared_ptr<Log> log = std::make_shared<Log>();
};

// The test thread is the main thread; posted work runs when the test pumps it.
class ManualMainThread final : public MainThreadDispatcher {
  public:
    explicit ManualMainThread(std::shared_ptr<ManualClock> clock) : actor_(std::move(clock)) {}
    bool isMainThread() const override { return actor_.isMainThread(); }
    void post(std::function<void()> task) override { actor_.post(std::move(task)); }
    void pump() { actor_.runPending(); }

  private:
    ManualMainActor actor_;
};

const RunningApplication editor{"org.example.Editor", "Editor", 100};
const RunningApplication mail{"org.example.Mail", "Mail", 200};
const RunningApplication self{"org.example.Tavlin", "Tavlin", RailScene::ownPID};

class FrontAppMonitorTest : public ::testing::Test {
  protected:
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    RailScene scene;
    std::shared_ptr<FakeFrontAppEvents> events = std::make_shared<FakeFrontAppEvents>();
    std::shared_ptr<FakeObservers> observers = std::make_shared<FakeObservers>();
    std::shared_ptr<ManualMainThread> main = std::make_shared<ManualMainThread>(clock);
    std::vector<int32_t> manualAX;
    std::shared_ptr<SerialQueue> titleQueue = std::make_shared<SerialQueue>("test.titles", clock);
    std::shared_ptr<SystemFrontAppMonitor> monitor;
    // While held, the title queue runs nothing: what the monitor queues waits for settle().
    std::shared_ptr<std::promise<void>> gate;

    std::mutex publishedMutex;
    std::vector<FrontAppSnapshot> published;

    std::map<int32_t, AccessibilityElement> windowOf;

    void SetUp() override {
        scene.addApp(editor.pid, editor.name);
        windowOf[editor.pid] = scene.addAXWindow(
            editor.pid, {"plan.md \u2014 Editor", {0, 0, 800, 600}, false, "AXStandardWindow", true});
        scene.addApp(mail.pid, mail.name);
        windowOf[mail.pid] =
            scene.addAXWindow(mail.pid, {"Inbox - Mail", {0, 0, 800, 600}, false, "AXStandardWindow", true});
        events->setFront(editor);
        hold();
    }
    void TearDown() override {
        if (monitor) monitor->stop();
        release();
        main->pump();
    }
    void hold() {
        gate = std::make_shared<std::promise<void>>();
        titleQueue->async([opened = gate->get_future().share()] { opened.wait(); });
    }
    void release() {
        gate->set_value();
        titleQueue->drain();
    }

    void make() {
        SystemFrontAppMonitor::Dependencies deps;
        deps.workspace = events;
        deps.accessibility = scene.ax;
        deps.observers = observers;
        deps.mainThread = main;
        deps.clock = clock;
        deps.ensureManualAccessibility = [this](int32_t pid) { manualAX.push_back(pid); };
        deps.ownPID = RailScene::ownPID;
        deps.titleQueue = titleQueue;
        monitor = std::make_shared<SystemFrontAppMonitor>(deps);
    }
    void start() {
        monitor->start([this](const FrontAppSnapshot& s) {
            std::lock_guard lock(publishedMutex);
            published.push_back(s);
        });
    }
    std::vector<FrontAppSnapshot> takePublished() {
        std::lock_guard lock(publishedMutex);
        return std::exchange(published, {});
    }
    // Moves the clock on and lets the main thread and the title queue do what came due.
    void settle(double seconds = 0) {
        main->pump();
        release();
        main->pump();
        if (seconds > 0) {
            clock->advance(seconds);
            titleQueue->drain();
            main->pump();
        }
        hold();
    }
};

TEST_F(FrontAppMonitorTest, ReadsTheFrontApplicationAndTitleWhenMade) {
    make();
    EXPECT_EQ(monitor->currentSnapshot(), (FrontAppSnapshot{"org.example.Editor", "Editor", 100, "plan.md"}));
    EXPECT_EQ(scene.ax->messagingTimeout(windowOf[editor.pid]), 0.12);
}

TEST_F(FrontAppMonitorTest, UntitledWindowsFallBackToTheirDocument) {
    const auto window = windowOf[editor.pid];
    const struct {
        std::string document;
        std::string expected;
    } cases[] = {
        {"file:///home/u/My%20Report.pdf", "My Report.pdf"},
        {"/srv/notes/todo.txt", "todo.txt"},
        {"", ""},
    };
    for (const auto& c : cases) {
        scene.ax->putAttribute(window, "AXTitle", std::string(" "));
        scene.ax->putAttribute(window, "AXDocument", c.document);
        make();
        EXPECT_EQ(monitor->currentSnapshot().windowTitle, c.expected) << c.document;
    }
}

TEST_F(FrontAppMonitorTest, ActivationPublishesTheApplicationThenItsTitleOnce) {
    make();
    start();
    settle(0.3);
    takePublished();
    const uint64_t gen = monitor->attachGeneration();

    events->activate(mail);
    auto first = takePublished();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0], (FrontAppSnapshot{"org.example.Mail", "Mail", 200, ""}));
    EXPECT_EQ(monitor->attachGeneration(), gen + 1);

    settle();
    EXPECT_EQ(takePublished(), (std::vector<FrontAppSnapshot>{{"org.example.Mail", "Mail", 200, "Inbox"}}));
    settle(0.2);  // the re-check finds the same title
    EXPECT_TRUE(takePublished().empty());
    EXPECT_EQ(observers->log->made.back(), mail.pid);
    EXPECT_EQ(manualAX.back(), mail.pid);
}

TEST_F(FrontAppMonitorTest, TitleChangesArePublishedOnceAfterTheQuiet) {
    make();
    start();
    settle(0.3);
    takePublished();
    const auto window = windowOf[editor.pid];
    EXPECT_TRUE(observers->log->live.contains({window.id, "AXTitleChanged"}));

    for (int i = 0; i < 3; ++i) {
        scene.ax->putAttribute(window, "AXTitle", "draft " + std::to_string(i) + " \u2014 Editor");
        observers->notify(editor.pid, window, "AXTitleChanged");
        settle(0.03);
    }
    EXPECT_TRUE(takePublished().empty());
    settle(0.06);
    EXPECT_EQ(takePublished(),
              (std::vector<FrontAppSnapshot>{{"org.example.Editor", "Editor", 100, "draft 2"}}));
}

TEST_F(FrontAppMonitorTest, AReadThatFindsNoTitleKeepsTheKnownOne) {
    make();
    start();
    settle(0.3);
    takePublished();
    const auto window = windowOf[editor.pid];
    scene.ax->putAttribute(window, "AXTitle", std::string());
    observers->notify(editor.pid, window, "AXTitleChanged");
    settle(0.1);
    EXPECT_TRUE(takePublished().empty());
    EXPECT_EQ(monitor->currentSnapshot().windowTitle, "plan.md");
}

TEST_F(FrontAppMonitorTest, FocusChangeMovesTheTitleObservation) {
    make();
    start();
    settle(0.3);
    takePublished();
    const auto other = scene.addAXWindow(
        editor.pid, {"other.txt \u2014 Editor", {0, 0, 640, 480}, false, "AXStandardWindow", true});
    observers->notify(editor.pid, other, "AXFocusedWindowChanged");
    EXPECT_TRUE(observers->log->live.contains({other.id, "AXTitleChanged"}));
    EXPECT_FALSE(observers->log->live.contains({windowOf[editor.pid].id, "AXTitleChanged"}));
    settle(0.06);
    EXPECT_EQ(takePublished(),
              (std::vector<FrontAppSnapshot>{{"org.example.Editor", "Editor", 100, "other.txt"}}));
}

TEST_F(FrontAppMonitorTest, DesktopSwitchWithTheSameFrontApplicationPublishesNothing) {
    make();
    start();
    settle(0.3);
    takePublished();
    const uint64_t gen = monitor->attachGeneration();
    events->switchDesktop();
    settle(0.15);
    settle(0.15);
    EXPECT_TRUE(takePublished().empty());
    EXPECT_EQ(monitor->attachGeneration(), gen);

    // Another application in front on the new desktop is published.
    events->setFront(mail);
    events->switchDesktop();
    EXPECT_EQ(monitor->attachGeneration(), gen + 1);
    settle(0.15);
    const auto changes = takePublished();
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].name, "Mail");
    EXPECT_EQ(changes[1].windowTitle, "Inbox");
}

TEST_F(FrontAppMonitorTest, OwnWindowsGetTheNameWithoutAsking) {
    events->setFront(self);
    make();
    const int before = scene.ax->messageCount();
    start();
    settle(0.3);
    EXPECT_EQ(monitor->currentSnapshot().windowTitle, "Tavlin");
    events->activate(editor);
    events->activate(self);
    settle(0.3);
    EXPECT_EQ(monitor->currentSnapshot(),
              (FrontAppSnapshot{"org.example.Tavlin", "Tavlin", RailScene::ownPID, "Tavlin"}));
    EXPECT_EQ(scene.ax->messageCount(), before);  // the overtaken editor was never asked either
    EXPECT_TRUE(observers->log->made.empty());
    EXPECT_EQ(monitor->snapshotRefreshingTitle().windowTitle, "Tavlin");
    settle();
    EXPECT_EQ(scene.ax->messageCount(), before);
}

TEST_F(FrontAppMonitorTest, OvertakenActivationDropsItsWork) {
    make();
    start();
    settle(0.3);
    takePublished();
    events->activate(mail);
    events->activate(editor);
    settle(0.3);
    const auto changes = takePublished();
    for (const auto& change : changes) {
        EXPECT_FALSE(change.pid == mail.pid && !change.windowTitle.empty()) << "a stale title was published";
    }
    EXPECT_EQ(monitor->currentSnapshot(), (FrontAppSnapshot{"org.example.Editor", "Editor", 100, "plan.md"}));
    // Only the last activation attached.
    EXPECT_EQ(observers->log->made.back(), editor.pid);
    EXPECT_EQ(std::count(observers->log->made.begin(), observers->log->made.end(), mail.pid), 0);
}

TEST_F(FrontAppMonitorTest, OnDemandRefreshesAreThrottled) {
    make();
    start();
    settle(0.3);
    const auto window = windowOf[editor.pid];
    const auto titleAfter = [&](double wait, const std::string& next) {
        scene.ax->putAttribute(window, "AXTitle", next);
        clock->advance(wait);
        monitor->snapshotRefreshingTitle();
        settle();
        return monitor->currentSnapshot().windowTitle;
    };
    EXPECT_EQ(titleAfter(0, "one"), "one");
    EXPECT_EQ(titleAfter(0.5, "two"), "one");      // 0.5 s after the last refresh
    EXPECT_EQ(titleAfter(0.3, "three"), "three");  // 0.8 s after it
}

TEST_F(FrontAppMonitorTest, RestartsReplaceTheHandlerAndAttachAgain) {
    make();
    start();
    settle(0.3);
    EXPECT_EQ(events->observerCount(), 2u);
    int replaced = 0;
    monitor->start([&](const FrontAppSnapshot&) { ++replaced; });
    EXPECT_EQ(events->observerCount(), 2u);
    events->activate(mail);
    EXPECT_EQ(replaced, 1);
    settle(0.3);

    const uint64_t gen = monitor->attachGeneration();
    monitor->stop();
    settle();
    EXPECT_EQ(events->observerCount(), 0u);
    EXPECT_TRUE(observers->log->live.empty());
    EXPECT_GT(monitor->attachGeneration(), gen);
    takePublished();

    const auto made = observers->log->made.size();
    start();
    settle(0.3);
    EXPECT_EQ(events->observerCount(), 2u);
    EXPECT_EQ(observers->log->made.size(), made + 1);
    EXPECT_EQ(monitor->attachGeneration(), gen + 2);
    EXPECT_FALSE(observers->log->live.empty());
    EXPECT_EQ(takePublished().front().name, "Mail");  // start always reports
}

TEST_F(FrontAppMonitorTest, WithoutTrustTheApplicationIsStillTracked) {
    scene.ax->setTrusted(false);
    make();
    start();
    events->activate(mail);
    settle(0.3);
    EXPECT_EQ(monitor->currentSnapshot(), (FrontAppSnapshot{"org.example.Mail", "Mail", 200, ""}));
    EXPECT_TRUE(observers->log->made.empty());
}

}  // namespace
}  // namespace tavlin
