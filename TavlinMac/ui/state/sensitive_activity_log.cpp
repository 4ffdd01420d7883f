#include "TavlinMac/ui/state/sensitive_activity_log.h"

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/design/tl_design_system.h"

namespace tavlin {

std::string_view symbolName(SensitiveEventKind kind) {
    switch (kind) {
        case SensitiveEventKind::wirelessMic:
            return "mic.fill";
        case SensitiveEventKind::wirelessCamera:
            return "video.fill";
        case SensitiveEventKind::screenshot:
            return "camera.viewfinder";
        case SensitiveEventKind::fileAccess:
            return "folder.badge.person.crop";
        case SensitiveEventKind::fileUpload:
            break;
    }
    return "arrow.down.doc.fill";
}

std::string_view titleKey(SensitiveEventKind kind) {
    switch (kind) {
        case SensitiveEventKind::wirelessMic:
            return "privacy.activity.mic";
        case SensitiveEventKind::wirelessCamera:
            return "privacy.activity.camera";
        case SensitiveEventKind::screenshot:
            return "privacy.activity.screenshot";
        case SensitiveEventKind::fileAccess:
            return "privacy.activity.file_access";
        case SensitiveEventKind::fileUpload:
            break;
    }
    return "privacy.activity.file_upload";
}

QColor tint(SensitiveEventKind kind) {
    switch (kind) {
        case SensitiveEventKind::screenshot:
            return TLColor::accent();
        case SensitiveEventKind::fileUpload:
            return TLColor::success();
        case SensitiveEventKind::wirelessMic:
        case SensitiveEventKind::wirelessCamera:
        case SensitiveEventKind::fileAccess:
            break;
    }
    return TLColor::liveActivity();
}

SensitiveEventKind sensitiveEventKind(RemoteSensitiveActivityKind kind) {
    switch (kind) {
        case RemoteSensitiveActivityKind::screenshot:
            return SensitiveEventKind::screenshot;
        case RemoteSensitiveActivityKind::fileAccess:
            return SensitiveEventKind::fileAccess;
        case RemoteSensitiveActivityKind::fileUpload:
            return SensitiveEventKind::fileUpload;
        case RemoteSensitiveActivityKind::wirelessCamera:
            break;
    }
    return SensitiveEventKind::wirelessCamera;
}

SensitiveActivityLog::SensitiveActivityLog(const MacAppCoordinator& coordinator)
    : clock_(coordinator.clock()) {
    const auto& s = coordinator.state();
    lastMicActive_ = s.wirelessMicActive();
    lastCamStreaming_ = s.wirelessCameraStreaming();
    lastRemoteKind_ = s.recentSensitiveActivity();
    if (const auto seed = strongestKind()) {
        const double now = clock_->now();
        activate(*seed, now);
        record(*seed, now);
    }
    // The values delivered on subscribing equal the copies above and make no event.
    const auto same = [](const bool& v) { return v; };
    cancellables_.emplace_back(followDistinct(s.wirelessMicActive, same, [this](const bool& live) {
        handleLiveEdge(live, lastMicActive_, SensitiveEventKind::wirelessMic);
    }));
    cancellables_.emplace_back(followDistinct(s.wirelessCameraStreaming, same, [this](const bool& streaming) {
        handleLiveEdge(streaming, lastCamStreaming_, SensitiveEventKind::wirelessCamera);
    }));
    cancellables_.emplace_back(followDistinct(
        s.recentSensitiveActivity, [](const std::optional<RemoteSensitiveActivityKind>& v) { return v; },
        [this](const std::optional<RemoteSensitiveActivityKind>& kind) { handleRemoteKind(kind); }));
}

void SensitiveActivityLog::handleLiveEdge(bool value, bool& flag, SensitiveEventKind kind) {
    if (!value) {
        flag = false;
        recomputeActive();
        return;
    }
    if (flag) return;
    flag = true;
    const double now = clock_->now();
    record(kind, now);
    // A source that goes live takes the beacon, whatever showed before.
    activate(kind, now);
}

void SensitiveActivityLog::handleRemoteKind(std::optional<RemoteSensitiveActivityKind> kind) {
    if (!kind) {
        lastRemoteKind_.reset();
        recomputeActive();
        return;
    }
    if (lastRemoteKind_ && *lastRemoteKind_ == *kind) return;
    lastRemoteKind_ = kind;
    const double now = clock_->now();
    record(sensitiveEventKind(*kind), now);
    // A remote request does not take the beacon from a live microphone.
    if (!lastMicActive_) activate(sensitiveEventKind(*kind), now);
}

void SensitiveActivityLog::record(SensitiveEventKind kind, double at) {
    auto list = events();
    list.insert(list.begin(), SensitiveActivityEvent{QUuid::createUuid(), kind, at});
    if (list.size() > capacity) list.resize(capacity);
    events.set(std::move(list));
}

void SensitiveActivityLog::activate(SensitiveEventKind kind, double at) {
    activeKind.setIfChanged(kind);
    activeSince.setIfChanged(at);
}

std::optional<SensitiveEventKind> SensitiveActivityLog::strongestKind() const {
    if (lastCamStreaming_) return SensitiveEventKind::wirelessCamera;
    if (lastMicActive_) return SensitiveEventKind::wirelessMic;
    if (lastRemoteKind_) return sensitiveEventKind(*lastRemoteKind_);
    return std::nullopt;
}

void SensitiveActivityLog::recomputeActive() {
    const auto candidate = strongestKind();
    if (!candidate) {
        activeKind.setIfChanged(std::nullopt);
        activeSince.setIfChanged(std::nullopt);
        return;
    }
    if (candidate == activeKind()) return;  // the older start time stays
    activate(*candidate, clock_->now());
}

}  // namespace tavlin
