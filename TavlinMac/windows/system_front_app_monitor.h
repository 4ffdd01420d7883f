#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/windows/front_app_sources.h"
#include "TavlinMac/windows/window_services.h"
#include "base/clock.h"
#include "base/main_thread.h"
#include "base/serial_queue.h"

namespace tavlin {

// Knows the front application and its window title, and tells one listener when either changes.
// Titles are read on a queue of its own; generations drop work made stale by a newer front
// application or a stop. Snapshots may be read on any thread. Make it with make_shared.
class SystemFrontAppMonitor final : public FrontAppWatcher,
                                    public std::enable_shared_from_this<SystemFrontAppMonitor> {
  public:
    struct Dependencies {
        std::shared_ptr<FrontAppEvents> workspace;
        std::shared_ptr<Accessibility> accessibility;
        // None: window and title changes are only seen on activations and refreshes.
        std::shared_ptr<AccessibilityObservers> observers;
        std::shared_ptr<MainThreadDispatcher> mainThread;
        std::shared_ptr<Clock> clock = Clock::system();
        // Asks a newly activated application to expose its tree.
        std::function<void(int32_t pid)> ensureManualAccessibility;
        int32_t ownPID = currentProcessID();
        // Where titles are read; one of its own when none is given.
        std::shared_ptr<SerialQueue> titleQueue;
    };

    static constexpr double messagingTimeout = 0.12;
    static constexpr double titleQuiet = 0.06;
    static constexpr double activationRecheck = 0.2;
    static constexpr double spaceRecheck = 0.15;
    static constexpr double refreshInterval = 0.7;
    static constexpr int scannedWindows = 6;

    // Reads the front application and its title at once.
    explicit SystemFrontAppMonitor(Dependencies dependencies);
    ~SystemFrontAppMonitor() override;

    void start(ChangeHandler handler) override;
    void stop() override;
    FrontAppSnapshot currentSnapshot() override;
    FrontAppSnapshot refreshSnapshot() override;
    FrontAppSnapshot snapshotRefreshingTitle() override;

    // The generation, for tests of staleness.
    uint64_t attachGeneration() const;

  private:
    struct Attachment;

    FrontAppSnapshot makeSnapshot(const std::optional<RunningApplication>& app,
                                  const FrontAppSnapshot& previous);
    FrontAppSnapshot makeSnapshotReadingTitle(const std::optional<RunningApplication>& app);
    void publishSnapshot(const FrontAppSnapshot& snapshot);
    void callHandler(const FrontAppSnapshot& snapshot);

    void handleActivation(std::optional<RunningApplication> app);
    void handleSpaceChange();
    void handleAXNotification(bool windowChanged);

    void attachAX(int32_t pid, uint64_t gen);
    void attachOnMain(int32_t pid, uint64_t gen);
    void detachAX();
    static void tearDown(const std::shared_ptr<Attachment>& attachment);
    void updateObservedWindow(int32_t pid);
    std::optional<AccessibilityElement> focusedOrMainWindow(AccessibilityElement app);

    void scheduleTitleRefresh(int32_t pid, const std::string& name, uint64_t gen, bool enableManualAX,
                              double delay);
    void refreshTitleIfCurrent(int32_t pid, const std::string& name, uint64_t gen);
    std::string readWindowTitle(int32_t pid, const std::string& appName);
    std::string titleOfWindow(AccessibilityElement window, const std::string& appName);
    void applyWindowTitle(int32_t pid, uint64_t gen, const std::string& title, bool requireRunning);
    bool isCurrent(uint64_t gen);

    void postToMain(std::function<void(SystemFrontAppMonitor&)> work);
    void onQueue(double delay, std::function<void(SystemFrontAppMonitor&)> work);

    Dependencies deps_;

    std::mutex stateMutex_;
    FrontAppSnapshot state_;
    std::mutex callbackMutex_;
    ChangeHandler callback_;
    mutable std::mutex lifecycleMutex_;
    bool isRunning_ = false;
    uint64_t attachGeneration_ = 0;
    uint64_t workspaceObserver_ = 0;
    uint64_t spaceObserver_ = 0;
    bool observing_ = false;
    std::mutex axMutex_;
    std::shared_ptr<Attachment> attachment_;
    std::mutex refreshMutex_;
    uint64_t lastTitleRefreshNs_ = 0;

    std::shared_ptr<SerialQueue> axQueue_;
};

}  // namespace tavlin
