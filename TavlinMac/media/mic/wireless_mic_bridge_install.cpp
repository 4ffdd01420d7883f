// Installing and removing the microphone driver: the record of the installed version in the state
// directory and the driver's two devices in the sound server, published by the program's own host.
#include <utility>

#include "TavlinMac/media/mic/mic_devices.h"
#include "TavlinMac/media/mic/mic_driver_record.h"
#include "TavlinMac/media/mic/wireless_mic_bridge.h"

namespace tavlin {

namespace {

constexpr const char* bundleMissingText = "内置的手机麦克风组件缺失";
constexpr const char* notLoadedText = "系统音频服务尚未加载手机麦克风，请稍候 2 秒再试";
// The installed driver is a record in the state directory; no script runs for it.
constexpr const char* recordNotWrittenText = "安装手机麦克风失败（无法在塔林触控板的数据目录中写入安装记录）";
constexpr const char* recordNotRemovedText = "移除手机麦克风失败（无法删除塔林触控板数据目录中的安装记录）";

}  // namespace

// Gives its answer once; when the work that would have given it is dropped with the bridge, the
// fallback answer goes out instead, so no caller waits for ever.
class WirelessMicBridge::PendingAnswer : public std::enable_shared_from_this<PendingAnswer> {
  public:
    PendingAnswer(ServiceActionDone done, ServiceActionResult fallback)
        : done_(std::move(done)), fallback_(std::move(fallback)) {}
    ~PendingAnswer() { give(fallback_); }
    void give(ServiceActionResult result) {
        if (auto done = std::exchange(done_, nullptr)) done(std::move(result));
    }
    // Gives the answer from a task of its own on `queue`, the queue whose work is running now: by then
    // that work has let the bridge go. A caller that lets the bridge go on the answer (and then the
    // sound server's connection) must be the one that ends it, not a queue's thread later on.
    void giveAfterWork(SerialQueue& queue, ServiceActionResult result) {
        fallback_ = result;  // should the task be dropped with the bridge
        queue.async([answer = shared_from_this(), result = std::move(result)]() mutable {
            answer->give(std::move(result));
        });
    }

  private:
    ServiceActionDone done_;
    ServiceActionResult fallback_;
};

template <class Fn>
void WirelessMicBridge::onInstallQueue(std::chrono::milliseconds delay, Fn fn) {
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    auto task = [weak, fn = std::move(fn)]() mutable {
        if (auto self = weak.lock()) fn(*self);
    };
    if (delay.count() == 0)
        installQueue_->async(std::move(task));
    else
        installQueue_->asyncAfter(delay, std::move(task));
}

void WirelessMicBridge::start() {
    // At start and whenever the sound server comes back, an installed driver whose devices are missing
    // is published again; meanwhile the status says the driver is reloading.
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    std::weak_ptr<SerialQueue> queue = installQueue_;
    serverListener_ = deps_.devices->addServerListener([weak, queue](bool present) {
        auto q = queue.lock();
        if (!q) return;
        q->async([weak, present] {
            auto self = weak.lock();
            if (!self) return;
            if (present)
                self->republishIfMissing();
            else
                self->notifyStateChange();
        });
    });
    onInstallQueue({}, [](WirelessMicBridge& self) { self.republishIfMissing(); });
}

void WirelessMicBridge::republishIfMissing() {
    if (!deps_.publishDriver) return;
    if (!readMicDriverRecord(deps_.stateDirectory).present) {
        // Nothing installed: devices of ours that a run before left would stand for a microphone that
        // nobody feeds.
        AudioDevices& devices = *deps_.devices;
        if (deps_.withdrawDriver && deps_.driverPublished && !deps_.driverPublished() &&
            (findMicDevice(devices) || findFeedDevice(devices)))
            deps_.withdrawDriver();
        return;
    }
    if (driverLoaded()) return;
    deps_.publishDriver();
    notifyStateChange();
}

bool WirelessMicBridge::driverCurrent() {
    deps_.devices->devices();  // asks the sound server afresh, as each check should
    // The version check finds both devices itself.
    return devicesPublished() && isDriverUpToDate(*deps_.devices, deps_.carriedVersion,
                                                  readMicDriverRecord(deps_.stateDirectory).version);
}

void WirelessMicBridge::installEmbeddedDriver(ServiceActionDone done) {
    auto answer = std::make_shared<PendingAnswer>(
        std::move(done), ServiceActionResult{false, "driver_reloading", std::nullopt});
    if (!deps_.publishDriver || !deps_.carriedVersion) {
        answer->give({false, "driver_bundle_missing", bundleMissingText});
        return;
    }
    const bool other =
        ctrl_.withLock([](ControlState& s) { return std::exchange(s.isInstallingDriver, true); });
    if (other) {
        onInstallQueue(installWaitInterval,
                       [answer](WirelessMicBridge& self) { self.waitForOtherInstall(1, answer); });
        return;
    }
    onInstallQueue({}, [answer](WirelessMicBridge& self) { self.runInstall(answer); });
}

void WirelessMicBridge::runInstall(std::shared_ptr<PendingAnswer> answer) {
    // The record is the installed driver: written first, so that a server that cannot take the devices
    // now gets them when it comes back. An installed driver is replaced, which is how it is updated.
    if (!writeMicDriverRecord(deps_.stateDirectory, *deps_.carriedVersion)) {
        finishInstall({false, "exec_failed", recordNotWrittenText}, answer);
        return;
    }
    deps_.publishDriver();
    installPoll(0, std::move(answer));
}

void WirelessMicBridge::installPoll(int check, std::shared_ptr<PendingAnswer> answer) {
    if (check == installPolls) {
        const bool present = driverRecordPresent();
        finishInstall({false, present ? "driver_reloading" : "driver_missing", notLoadedText}, answer);
        return;
    }
    // A publication the server refused (it was restarting, say) is tried again at each later check.
    if (check > 0 && deps_.driverPublished && !deps_.driverPublished()) deps_.publishDriver();
    if (driverCurrent()) {
        finishInstall({true, "installed", std::nullopt}, answer);
        return;
    }
    onInstallQueue(installPollInterval,
                   [check, answer](WirelessMicBridge& self) { self.installPoll(check + 1, answer); });
}

void WirelessMicBridge::finishInstall(ServiceActionResult result,
                                      const std::shared_ptr<PendingAnswer>& answer) {
    notifyStateChange();
    ctrl_.withLock([](ControlState& s) { s.isInstallingDriver = false; });
    answer->giveAfterWork(*installQueue_, std::move(result));
}

void WirelessMicBridge::waitForOtherInstall(int sleeps, std::shared_ptr<PendingAnswer> answer) {
    const bool installing = ctrl_.withLock([](const ControlState& s) { return s.isInstallingDriver; });
    if (installing && sleeps < installWaits) {
        onInstallQueue(installWaitInterval, [sleeps, answer](WirelessMicBridge& self) {
            self.waitForOtherInstall(sleeps + 1, answer);
        });
        return;
    }
    notifyStateChange();
    answer->giveAfterWork(*installQueue_, driverCurrent()
                                              ? ServiceActionResult{true, "installed", std::nullopt}
                                              : ServiceActionResult{false, "driver_reloading", std::nullopt});
}

void WirelessMicBridge::uninstallDriver(ServiceActionDone done) {
    auto answer = std::make_shared<PendingAnswer>(std::move(done),
                                                  ServiceActionResult{false, unavailableWord, std::nullopt});
    // The full stop first, on the control queue; the rest on the install queue.
    std::weak_ptr<WirelessMicBridge> weak = weak_from_this();
    controlQueue_->async([weak, answer] {
        std::shared_ptr<SerialQueue> removalQueue;
        if (auto self = weak.lock()) {
            self->fullStop(true);
            if (!self->driverRecordPresent()) {
                self->notifyStateChange();
                answer->giveAfterWork(*self->controlQueue_, {true, "removed", std::nullopt});
                return;
            }
            removalQueue = self->installQueue_;
        }
        // Handed on only once this task has let the bridge go, so that no work of this queue still holds
        // it when the removal answers.
        if (removalQueue) {
            removalQueue->async([weak, answer] {
                if (auto self = weak.lock()) self->runRemoval(answer);
            });
        }
    });
}

void WirelessMicBridge::runRemoval(std::shared_ptr<PendingAnswer> answer) {
    if (!removeMicDriverRecord(deps_.stateDirectory)) {
        answer->giveAfterWork(*installQueue_, {false, "exec_failed", recordNotRemovedText});
        return;
    }
    if (deps_.withdrawDriver) deps_.withdrawDriver();
    removalPoll(0, std::move(answer));
}

void WirelessMicBridge::removalPoll(int check, std::shared_ptr<PendingAnswer> answer) {
    deps_.devices->devices();
    const bool gone = !isDriverLoaded(*deps_.devices) && !driverRecordPresent();
    // A removal that succeeded is reported even when the server still shows the devices at the end.
    if (gone || check == removalPolls) {
        notifyStateChange();
        answer->giveAfterWork(*installQueue_, {true, "removed", std::nullopt});
        return;
    }
    onInstallQueue(installPollInterval,
                   [check, answer](WirelessMicBridge& self) { self.removalPoll(check + 1, answer); });
}

}  // namespace tavlin
