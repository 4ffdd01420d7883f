#include "TavlinMac/windows/system_front_app_monitor.h"

#include <chrono>
#include <vector>

#include "TavlinMac/windows/window_title.h"

namespace tavlin {

namespace {

constexpr const char* focusedWindowChanged = "AXFocusedWindowChanged";
constexpr const char* mainWindowChanged = "AXMainWindowChanged";
constexpr const char* titleChanged = "AXTitleChanged";

std::chrono::steady_clock::duration seconds(double value) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(value));
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The last path component a document attribute names: of a file URL (escapes decoded), else of
// the text as a path.
std::string documentComponent(std::string_view document) {
    std::string path(document);
    constexpr std::string_view fileScheme = "file://";
    if (path.starts_with(fileScheme)) {
        const auto slash = path.find('/', fileScheme.size());
        path = slash == std::string::npos ? std::string() : path.substr(slash);
        std::string decoded;
        for (std::size_t i = 0; i < path.size(); ++i) {
            if (path[i] == '%' && i + 2 < path.size() && hexValue(path[i + 1]) >= 0 &&
                hexValue(path[i + 2]) >= 0) {
                decoded.push_back(static_cast<char>(hexValue(path[i + 1]) * 16 + hexValue(path[i + 2])));
                i += 2;
            } else {
                decoded.push_back(path[i]);
            }
        }
        path = std::move(decoded);
    }
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

struct SystemFrontAppMonitor::Attachment {
    std::unique_ptr<AccessibilityObserver> observer;
    AccessibilityElement appEl;
    int32_t pid = 0;
    std::optional<AccessibilityElement> observedWinEl;
    SerialQueue::Cancellable debounceWork;
};

SystemFrontAppMonitor::SystemFrontAppMonitor(Dependencies dependencies)
    : deps_(std::move(dependencies)),
      axQueue_(deps_.titleQueue ? deps_.titleQueue
                                : std::make_shared<SerialQueue>("com.corvane.pro.frontapp.ax", deps_.clock)) {
    const auto front = deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
    state_ = makeSnapshotReadingTitle(front);
}

SystemFrontAppMonitor::~SystemFrontAppMonitor() {
    stop();
}

uint64_t SystemFrontAppMonitor::attachGeneration() const {
    std::lock_guard lock(lifecycleMutex_);
    return attachGeneration_;
}

bool SystemFrontAppMonitor::isCurrent(uint64_t gen) {
    std::lock_guard lock(lifecycleMutex_);
    return isRunning_ && attachGeneration_ == gen;
}

void SystemFrontAppMonitor::postToMain(std::function<void(SystemFrontAppMonitor&)> work) {
    if (!deps_.mainThread) return;
    deps_.mainThread->post([weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    });
}

void SystemFrontAppMonitor::onQueue(double delay, std::function<void(SystemFrontAppMonitor&)> work) {
    auto task = [weak = weak_from_this(), work = std::move(work)] {
        if (auto self = weak.lock()) work(*self);
    };
    if (delay > 0) {
        axQueue_->asyncAfter(seconds(delay), std::move(task));
    } else {
        axQueue_->async(std::move(task));
    }
}

FrontAppSnapshot SystemFrontAppMonitor::makeSnapshot(const std::optional<RunningApplication>& app,
                                                     const FrontAppSnapshot& previous) {
    if (!app) return {};
    FrontAppSnapshot snapshot{app->identifier, app->name, app->pid, {}};
    if (snapshot.pid == deps_.ownPID) {
        snapshot.windowTitle = snapshot.name;
    } else if (snapshot.pid == previous.pid) {
        snapshot.windowTitle = previous.windowTitle;
    }
    return snapshot;
}

FrontAppSnapshot SystemFrontAppMonitor::makeSnapshotReadingTitle(
    const std::optional<RunningApplication>& app) {
    if (!app) return {};
    FrontAppSnapshot snapshot{app->identifier, app->name, app->pid, {}};
    snapshot.windowTitle =
        snapshot.pid == deps_.ownPID ? snapshot.name : readWindowTitle(snapshot.pid, snapshot.name);
    return snapshot;
}

FrontAppSnapshot SystemFrontAppMonitor::currentSnapshot() {
    std::lock_guard lock(stateMutex_);
    return state_;
}

FrontAppSnapshot SystemFrontAppMonitor::refreshSnapshot() {
    const auto front = deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
    const FrontAppSnapshot fresh = makeSnapshotReadingTitle(front);
    std::lock_guard lock(stateMutex_);
    state_ = fresh;
    return fresh;
}

void SystemFrontAppMonitor::callHandler(const FrontAppSnapshot& snapshot) {
    ChangeHandler handler;
    {
        std::lock_guard lock(callbackMutex_);
        handler = callback_;
    }
    if (handler) handler(snapshot);
}

void SystemFrontAppMonitor::publishSnapshot(const FrontAppSnapshot& snapshot) {
    {
        std::lock_guard lock(stateMutex_);
        if (state_ == snapshot) return;
        state_ = snapshot;
    }
    callHandler(snapshot);
}

void SystemFrontAppMonitor::start(ChangeHandler handler) {
    uint64_t gen = 0;
    {
        std::unique_lock lock(lifecycleMutex_);
        if (isRunning_ || observing_) {
            lock.unlock();
            if (handler) {
                std::lock_guard callbackLock(callbackMutex_);
                callback_ = std::move(handler);
            }
            return;
        }
        isRunning_ = true;
        gen = ++attachGeneration_;
    }
    {
        std::lock_guard lock(callbackMutex_);
        callback_ = handler;
    }
    uint64_t activation = 0;
    uint64_t space = 0;
    if (deps_.workspace) {
        activation = deps_.workspace->observeActivation(
            [weak = weak_from_this()](std::optional<RunningApplication> app) {
                if (auto self = weak.lock()) self->handleActivation(std::move(app));
            });
        space = deps_.workspace->observeSpaceChange([weak = weak_from_this()] {
            if (auto self = weak.lock()) self->handleSpaceChange();
        });
    }
    {
        std::unique_lock lock(lifecycleMutex_);
        if (!isRunning_ || observing_) {
            lock.unlock();
            if (deps_.workspace) {
                deps_.workspace->removeObserver(activation);
                deps_.workspace->removeObserver(space);
            }
            return;
        }
        workspaceObserver_ = activation;
        spaceObserver_ = space;
        observing_ = true;
    }
    const auto front = deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
    FrontAppSnapshot fresh;
    {
        std::lock_guard lock(stateMutex_);
        fresh = makeSnapshot(front, state_);
        state_ = fresh;
    }
    attachAX(fresh.pid, gen);
    if (handler) handler(fresh);
    scheduleTitleRefresh(fresh.pid, fresh.name, gen, true, activationRecheck);
}

void SystemFrontAppMonitor::stop() {
    uint64_t activation = 0;
    uint64_t space = 0;
    bool wasObserving = false;
    {
        std::lock_guard lock(lifecycleMutex_);
        isRunning_ = false;
        ++attachGeneration_;
        wasObserving = observing_;
        activation = workspaceObserver_;
        space = spaceObserver_;
        observing_ = false;
        workspaceObserver_ = spaceObserver_ = 0;
    }
    if (wasObserving && deps_.workspace) {
        deps_.workspace->removeObserver(activation);
        deps_.workspace->removeObserver(space);
    }
    {
        std::lock_guard lock(callbackMutex_);
        callback_ = nullptr;
    }
    detachAX();
}

void SystemFrontAppMonitor::handleActivation(std::optional<RunningApplication> app) {
    uint64_t gen = 0;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (!isRunning_) return;
        gen = ++attachGeneration_;
    }
    if (!app && deps_.workspace) app = deps_.workspace->frontmostApplication();
    const FrontAppSnapshot fresh = makeSnapshot(app, currentSnapshot());
    publishSnapshot(fresh);
    attachAX(fresh.pid, gen);
    scheduleTitleRefresh(fresh.pid, fresh.name, gen, true, activationRecheck);
}

void SystemFrontAppMonitor::handleSpaceChange() {
    const auto app = deps_.workspace ? deps_.workspace->frontmostApplication() : std::nullopt;
    const FrontAppSnapshot old = currentSnapshot();
    const int32_t newPID = app ? app->pid : 0;
    const bool sameApp = old.pid == newPID;
    uint64_t gen = 0;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (!isRunning_) return;
        gen = sameApp ? attachGeneration_ : ++attachGeneration_;
    }
    const FrontAppSnapshot fresh = makeSnapshot(app, old);
    if (sameApp) {
        // The window in front may differ on the new desktop; the application did not change.
        const auto recheck = [gen, pid = fresh.pid](SystemFrontAppMonitor& self) {
            if (self.isCurrent(gen)) self.updateObservedWindow(pid);
        };
        postToMain(recheck);
        auto later = [weak = weak_from_this(), recheck] {
            if (auto self = weak.lock()) self->postToMain(recheck);
        };
        axQueue_->asyncAfter(seconds(spaceRecheck), std::move(later));
    } else {
        publishSnapshot(fresh);
        attachAX(fresh.pid, gen);
    }
    scheduleTitleRefresh(fresh.pid, fresh.name, gen, !sameApp, spaceRecheck);
}

void SystemFrontAppMonitor::attachAX(int32_t pid, uint64_t gen) {
    postToMain([pid, gen](SystemFrontAppMonitor& self) {
        if (self.isCurrent(gen)) self.attachOnMain(pid, gen);
    });
}

void SystemFrontAppMonitor::attachOnMain(int32_t pid, uint64_t gen) {
    detachAX();
    if (pid <= 0 || pid == deps_.ownPID || !deps_.accessibility || !deps_.observers ||
        !deps_.accessibility->isTrusted()) {
        return;
    }
    auto observer = deps_.observers->makeObserver(
        pid, [weak = weak_from_this()](AccessibilityElement, const std::string& notification) {
            if (auto self = weak.lock()) self->handleAXNotification(notification != titleChanged);
        });
    if (!observer) return;
    const auto app = deps_.accessibility->applicationElement(pid);
    if (!app) return;
    deps_.accessibility->setMessagingTimeout(*app, messagingTimeout);

    auto attachment = std::make_shared<Attachment>();
    attachment->observer = std::move(observer);
    attachment->appEl = *app;
    attachment->pid = pid;
    for (const char* name : {focusedWindowChanged, mainWindowChanged, titleChanged}) {
        attachment->observer->add(*app, name);
    }
    if (const auto window = focusedOrMainWindow(*app)) {
        attachment->observer->add(*window, titleChanged);
        attachment->observedWinEl = window;
    }

    std::shared_ptr<Attachment> replaced;
    {
        std::unique_lock lock(lifecycleMutex_);
        if (!(isRunning_ && attachGeneration_ == gen)) {
            lock.unlock();
            tearDown(attachment);
            return;
        }
        std::lock_guard axLock(axMutex_);
        replaced = std::exchange(attachment_, attachment);
    }
    tearDown(replaced);
    if (!isCurrent(gen)) detachAX();
}

void SystemFrontAppMonitor::detachAX() {
    std::shared_ptr<Attachment> attachment;
    {
        std::lock_guard lock(axMutex_);
        attachment = std::exchange(attachment_, nullptr);
    }
    if (!attachment) return;
    if (!deps_.mainThread || deps_.mainThread->isMainThread()) {
        tearDown(attachment);
    } else {
        deps_.mainThread->post([attachment] { tearDown(attachment); });
    }
}

void SystemFrontAppMonitor::tearDown(const std::shared_ptr<Attachment>& attachment) {
    if (!attachment) return;
    attachment->debounceWork.cancel();
    if (attachment->observer) {
        if (attachment->observedWinEl) attachment->observer->remove(*attachment->observedWinEl, titleChanged);
        for (const char* name : {focusedWindowChanged, mainWindowChanged, titleChanged}) {
            attachment->observer->remove(attachment->appEl, name);
        }
    }
    attachment->observedWinEl.reset();
    attachment->observer.reset();
}

std::optional<AccessibilityElement> SystemFrontAppMonitor::focusedOrMainWindow(AccessibilityElement app) {
    auto window = deps_.accessibility->elementAttribute(app, "AXFocusedWindow");
    if (!window || window->id == 0) window = deps_.accessibility->elementAttribute(app, "AXMainWindow");
    if (!window || window->id == 0) return std::nullopt;
    deps_.accessibility->setMessagingTimeout(*window, messagingTimeout);
    return window;
}

void SystemFrontAppMonitor::updateObservedWindow(int32_t pid) {
    std::shared_ptr<Attachment> attachment;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (!isRunning_) return;
    }
    {
        std::lock_guard lock(axMutex_);
        attachment = attachment_;
    }
    if (!attachment || attachment->pid != pid || !attachment->observer) return;
    const auto window = focusedOrMainWindow(attachment->appEl);
    if (window && attachment->observedWinEl == window) return;
    if (attachment->observedWinEl) attachment->observer->remove(*attachment->observedWinEl, titleChanged);
    attachment->observedWinEl.reset();
    if (window) {
        attachment->observer->add(*window, titleChanged);
        attachment->observedWinEl = window;
    }
}

void SystemFrontAppMonitor::handleAXNotification(bool windowChanged) {
    std::shared_ptr<Attachment> attachment;
    uint64_t gen = 0;
    {
        std::lock_guard lock(lifecycleMutex_);
        if (!isRunning_) return;
        gen = attachGeneration_;
    }
    {
        std::lock_guard lock(axMutex_);
        attachment = attachment_;
    }
    if (!attachment) return;
    if (windowChanged) updateObservedWindow(attachment->pid);
    // Bursts of notifications come to one read once they have been quiet for a moment.
    attachment->debounceWork.cancel();
    attachment->debounceWork =
        axQueue_->asyncAfter(seconds(titleQuiet), [weak = weak_from_this(), gen, pid = attachment->pid] {
            auto self = weak.lock();
            if (!self || !self->isCurrent(gen)) return;
            const auto current = self->currentSnapshot();
            if (current.pid <= 0 || current.pid != pid) return;
            self->applyWindowTitle(pid, gen, self->readWindowTitle(pid, current.name), true);
        });
}

void SystemFrontAppMonitor::refreshTitleIfCurrent(int32_t pid, const std::string& name, uint64_t gen) {
    if (!isCurrent(gen) || currentSnapshot().pid != pid) return;
    applyWindowTitle(pid, gen, readWindowTitle(pid, name), true);
}

void SystemFrontAppMonitor::scheduleTitleRefresh(int32_t pid, const std::string& name, uint64_t gen,
                                                 bool enableManualAX, double delay) {
    if (pid <= 0 || pid == deps_.ownPID) return;
    onQueue(0, [=](SystemFrontAppMonitor& self) {
        if (!self.isCurrent(gen)) return;
        if (enableManualAX && self.deps_.ensureManualAccessibility) self.deps_.ensureManualAccessibility(pid);
        self.refreshTitleIfCurrent(pid, name, gen);
        if (delay > 0) {
            self.onQueue(delay,
                         [=](SystemFrontAppMonitor& later) { later.refreshTitleIfCurrent(pid, name, gen); });
        }
    });
}

FrontAppSnapshot SystemFrontAppMonitor::snapshotRefreshingTitle() {
    const FrontAppSnapshot snapshot = currentSnapshot();
    const auto now = static_cast<uint64_t>(deps_.clock->monotonic() * 1e9);
    {
        std::lock_guard lock(refreshMutex_);
        if (lastTitleRefreshNs_ != 0 && lastTitleRefreshNs_ <= now &&
            now - lastTitleRefreshNs_ < static_cast<uint64_t>(refreshInterval * 1e9)) {
            return snapshot;
        }
        lastTitleRefreshNs_ = now;
    }
    if (snapshot.pid > 0 && snapshot.pid != deps_.ownPID) {
        const uint64_t gen = attachGeneration();
        onQueue(0, [gen, pid = snapshot.pid, name = snapshot.name](SystemFrontAppMonitor& self) {
            if (self.attachGeneration() != gen) return;
            self.applyWindowTitle(pid, gen, self.readWindowTitle(pid, name), false);
        });
    }
    return snapshot;
}

void SystemFrontAppMonitor::applyWindowTitle(int32_t pid, uint64_t gen, const std::string& title,
                                             bool requireRunning) {
    FrontAppSnapshot changed;
    {
        std::lock_guard stateLock(stateMutex_);
        std::lock_guard lifecycleLock(lifecycleMutex_);
        if (requireRunning && !isRunning_) return;
        if (attachGeneration_ != gen || pid != state_.pid || title == state_.windowTitle) return;
        // A read that finds no titled window (the windows are on another desktop, or between frames of
        // a switch) is no news: the known title stands until a read finds another.
        if (title.empty() && !state_.windowTitle.empty()) return;
        state_.windowTitle = title;
        changed = state_;
    }
    callHandler(changed);
}

std::string SystemFrontAppMonitor::readWindowTitle(int32_t pid, const std::string& appName) {
    if (pid <= 0 || pid == deps_.ownPID || !deps_.accessibility || !deps_.accessibility->isTrusted())
        return {};
    auto& ax = *deps_.accessibility;
    const auto app = ax.applicationElement(pid);
    if (!app) return {};
    ax.setMessagingTimeout(*app, messagingTimeout);
    std::vector<AccessibilityElement> candidates;
    for (const char* name : {"AXFocusedWindow", "AXMainWindow"}) {
        if (const auto window = ax.elementAttribute(*app, name); window && window->id != 0) {
            candidates.push_back(*window);
        }
    }
    if (const auto all = ax.attribute(*app, "AXWindows")) {
        if (const auto* list = std::get_if<std::vector<AccessibilityElement>>(&*all)) {
            for (std::size_t i = 0; i < list->size() && i < static_cast<std::size_t>(scannedWindows); ++i) {
                if ((*list)[i].id != 0) candidates.push_back((*list)[i]);
            }
        }
    }
    for (const auto& window : candidates) {
        if (auto title = titleOfWindow(window, appName); !title.empty()) return title;
    }
    return {};
}

std::string SystemFrontAppMonitor::titleOfWindow(AccessibilityElement window, const std::string& appName) {
    auto& ax = *deps_.accessibility;
    ax.setMessagingTimeout(window, messagingTimeout);
    if (const auto title = ax.stringAttribute(window, "AXTitle")) {
        if (auto cleaned = cleanWindowTitle(*title, appName); !cleaned.empty()) return cleaned;
    }
    if (const auto document = ax.stringAttribute(window, "AXDocument"); document && !document->empty()) {
        return cleanWindowTitle(documentComponent(*document), appName);
    }
    return {};
}

}  // namespace tavlin
