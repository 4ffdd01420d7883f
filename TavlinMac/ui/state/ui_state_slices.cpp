#include "TavlinMac/ui/state/ui_state_slices.h"

#include <memory>

#include "TavlinMac/ui/state/qr_cache.h"

namespace tavlin {

namespace {

constexpr double fastInterval = 1.5;
constexpr double frameRateInterval = 1.0;

std::optional<CVTransportKind> onlineTransport(const std::vector<MacPairedDevice>& devices) {
    const auto* device = firstOnlineDevice(devices);
    return device ? device->lastTransport : std::nullopt;
}

// The latest value of two followed sources, reduced and handed on when the result changes.
template <class A, class B, class R>
struct Combined {
    std::optional<A> a;
    std::optional<B> b;
    std::optional<R> last;
};

// Follows `first` and `second` (each with repeats dropped), reduces the latest pair with `reduce`
// and writes a changed result into `field`.
template <class A, class B, class TA, class TB, class KA, class KB, class R>
void combine(std::vector<Subscription>& into, const Published<TA>& first, KA keyA, const Published<TB>& second,
             KB keyB, R (*reduce)(const A&, const B&), Published<R>& field) {
    auto state = std::make_shared<Combined<A, B, R>>();
    auto push = [state, reduce, &field] {
        if (!state->a || !state->b) return;
        R result = reduce(*state->a, *state->b);
        if (state->last && *state->last == result) return;
        state->last = result;
        field.setIfChanged(result);
    };
    into.emplace_back(followDistinct(first, std::move(keyA), [state, push](const A& v) {
        state->a = v;
        push();
    }));
    into.emplace_back(followDistinct(second, std::move(keyB), [state, push](const B& v) {
        state->b = v;
        push();
    }));
}

bool noNetwork(const bool& interfacesEmpty, const bool& running) {
    return running && interfacesEmpty;
}

std::optional<CVTransportKind> transportFallback(const std::optional<CVTransportKind>& active,
                                                 const std::optional<CVTransportKind>& online) {
    return active ? active : online;
}

bool interfacesEmpty(const std::vector<NetworkInterfaceInfo>& list) {
    return list.empty();
}
bool same(const bool& v) {
    return v;
}
std::optional<CVTransportKind> sameTransport(const std::optional<CVTransportKind>& v) {
    return v;
}

}  // namespace

const MacPairedDevice* firstOnlineDevice(const std::vector<MacPairedDevice>& devices) {
    for (const auto& device : devices)
        if (device.isOnline) return &device;
    return nullptr;
}

WindowChromeModel::WindowChromeModel(const State& s, MainActor& actor)
    : StateSlice(actor),
      axTrusted(s.axTrusted()),
      isRunning(s.isRunning()),
      deviceCount(int(s.devices().size())),
      hasOnlineDevice(firstOnlineDevice(s.devices()) != nullptr) {
    copy(axTrusted, s.axTrusted);
    copy(isRunning, s.isRunning);
    derive(
        s.devices,
        [](const std::vector<MacPairedDevice>& list) {
            return std::make_pair(int(list.size()), firstOnlineDevice(list) != nullptr);
        },
        [this](const std::pair<int, bool>& pair) {
            deviceCount.setIfChanged(pair.first);
            hasOnlineDevice.setIfChanged(pair.second);
        });
}

ConnectHeaderModel::ConnectHeaderModel(const State& s, MainActor& actor, std::string name)
    : StateSlice(actor),
      macName(std::move(name)),
      axTrusted(s.axTrusted()),
      isRunning(s.isRunning()),
      activeTransport(s.activeTransport()),
      lastLatencyMs(s.lastLatencyMs()),
      hasOnlineDevice(firstOnlineDevice(s.devices()) != nullptr),
      onlineDeviceName(firstOnlineDevice(s.devices()) ? std::optional(firstOnlineDevice(s.devices())->name)
                                                      : std::nullopt),
      onlineDeviceTransport(onlineTransport(s.devices())),
      hasNoNetwork(s.isRunning() && s.interfaces().empty()),
      lastError(s.lastError()) {
    copy(axTrusted, s.axTrusted);
    copy(isRunning, s.isRunning);
    copy(activeTransport, s.activeTransport);
    copyThrottled(lastLatencyMs, s.lastLatencyMs, fastInterval);
    struct Snapshot {
        bool hasOnline = false;
        std::optional<std::string> name;
        std::optional<CVTransportKind> transport;
        bool operator==(const Snapshot&) const = default;
    };
    derive(
        s.devices,
        [](const std::vector<MacPairedDevice>& list) {
            const auto* device = firstOnlineDevice(list);
            return device ? Snapshot{true, device->name, device->lastTransport} : Snapshot{};
        },
        [this](const Snapshot& snapshot) {
            hasOnlineDevice.setIfChanged(snapshot.hasOnline);
            onlineDeviceName.setIfChanged(snapshot.name);
            onlineDeviceTransport.setIfChanged(snapshot.transport);
        });
    combine<bool, bool>(cancellables_, s.interfaces, interfacesEmpty, s.isRunning, same, noNetwork, hasNoNetwork);
    copy(lastError, s.lastError);
}

ConnectQRModel::ConnectQRModel(const State& s, MainActor& actor)
    : StateSlice(actor),
      pairURI(s.pairURI()),
      qrImage(s.pairURI() ? QRCache::shared().image(*s.pairURI(), pixelSize) : QImage()),
      hasNoNetwork(s.isRunning() && s.interfaces().empty()) {
    derive(
        s.pairURI, [](const std::optional<std::string>& uri) { return uri; },
        [this](const std::optional<std::string>& uri) {
            if (uri == pairURI()) return;
            pairURI.set(uri);
            qrImage.set(uri ? QRCache::shared().image(*uri, pixelSize) : QImage());
        });
    combine<bool, bool>(cancellables_, s.interfaces, interfacesEmpty, s.isRunning, same, noNetwork, hasNoNetwork);
}

PairCountdownModel::PairCountdownModel(const State& s, MainActor& actor)
    : StateSlice(actor), expiresAt(s.pairExpiresAt()) {
    copy(expiresAt, s.pairExpiresAt);
}

DevicesListModel::DevicesListModel(const State& s, MainActor& actor) : StateSlice(actor), devices(s.devices()) {
    copy(devices, s.devices);
}

#define TL_COPY(field) field(s.field())
SettingsModel::SettingsModel(const State& s, MainActor& actor)
    : StateSlice(actor),
      TL_COPY(loginItemEnabled),
      TL_COPY(capturePreference),
      TL_COPY(allowRemoteScreenshots),
      TL_COPY(allowRemoteFileBrowsing),
      TL_COPY(axTrusted),
      TL_COPY(screenRecordingGranted),
      TL_COPY(wirelessMicDriverInstalled),
      TL_COPY(wirelessMicDriverNeedsUpdate),
      TL_COPY(wirelessMicActive),
      TL_COPY(wirelessMicBusy),
      TL_COPY(wirelessCameraInstalled),
      TL_COPY(wirelessCameraNeedsApproval),
      TL_COPY(wirelessCameraActive),
      TL_COPY(wirelessCameraStreaming),
      TL_COPY(wirelessCameraUserDisabled),
      TL_COPY(wirelessCameraFPS),
      TL_COPY(wirelessCameraBusy),
      TL_COPY(preLoginStatus),
      TL_COPY(preLoginBusy),
      TL_COPY(preLoginError),
      TL_COPY(interfaces),
      TL_COPY(selectedIP),
      TL_COPY(tcpPort),
      TL_COPY(udpPort),
      TL_COPY(preferredPort),
      TL_COPY(isRunning) {
    copy(loginItemEnabled, s.loginItemEnabled);
    copy(capturePreference, s.capturePreference);
    copy(allowRemoteScreenshots, s.allowRemoteScreenshots);
    copy(allowRemoteFileBrowsing, s.allowRemoteFileBrowsing);
    copy(axTrusted, s.axTrusted);
    copy(screenRecordingGranted, s.screenRecordingGranted);
    copy(wirelessMicDriverInstalled, s.wirelessMicDriverInstalled);
    copy(wirelessMicDriverNeedsUpdate, s.wirelessMicDriverNeedsUpdate);
    copy(wirelessMicActive, s.wirelessMicActive);
    copy(wirelessMicBusy, s.wirelessMicBusy);
    copy(wirelessCameraInstalled, s.wirelessCameraInstalled);
    copy(wirelessCameraNeedsApproval, s.wirelessCameraNeedsApproval);
    copy(wirelessCameraActive, s.wirelessCameraActive);
    copy(wirelessCameraStreaming, s.wirelessCameraStreaming);
    copy(wirelessCameraUserDisabled, s.wirelessCameraUserDisabled);
    copyThrottled(wirelessCameraFPS, s.wirelessCameraFPS, frameRateInterval);
    copy(wirelessCameraBusy, s.wirelessCameraBusy);
    copy(preLoginStatus, s.preLoginStatus);
    copy(preLoginBusy, s.preLoginBusy);
    copy(preLoginError, s.preLoginError);
    copy(interfaces, s.interfaces);
    copy(selectedIP, s.selectedIP);
    copy(tcpPort, s.tcpPort);
    copy(udpPort, s.udpPort);
    copy(preferredPort, s.preferredPort);
    copy(isRunning, s.isRunning);
}

DiagnosticsStatsModel::DiagnosticsStatsModel(const State& s, MainActor& actor)
    : StateSlice(actor), TL_COPY(packetsReceived), TL_COPY(lastLatencyMs), TL_COPY(frontAppName) {
    copyThrottled(packetsReceived, s.packetsReceived, fastInterval);
    copyThrottled(lastLatencyMs, s.lastLatencyMs, fastInterval);
    copyThrottled(frontAppName, s.frontAppName, fastInterval);
}

MenuBarPanelModel::MenuBarPanelModel(const State& s, MainActor& actor)
    : StateSlice(actor),
      TL_COPY(axTrusted),
      TL_COPY(screenRecordingGranted),
      TL_COPY(isRunning),
      onlineDeviceName(firstOnlineDevice(s.devices()) ? std::optional(firstOnlineDevice(s.devices())->name)
                                                      : std::nullopt),
      activeTransport(transportFallback(s.activeTransport(), onlineTransport(s.devices()))),
      TL_COPY(lastLatencyMs),
      TL_COPY(allowRemoteScreenshots),
      TL_COPY(allowRemoteFileBrowsing),
      TL_COPY(wirelessMicDriverInstalled),
      TL_COPY(wirelessMicDriverNeedsUpdate),
      TL_COPY(wirelessMicActive),
      TL_COPY(wirelessMicBusy),
      TL_COPY(wirelessCameraInstalled),
      TL_COPY(wirelessCameraNeedsApproval),
      TL_COPY(wirelessCameraActive),
      TL_COPY(wirelessCameraStreaming),
      TL_COPY(wirelessCameraUserDisabled),
      TL_COPY(wirelessCameraFPS),
      TL_COPY(wirelessCameraBusy) {
    copy(axTrusted, s.axTrusted);
    copy(screenRecordingGranted, s.screenRecordingGranted);
    copy(isRunning, s.isRunning);
    derive(
        s.devices,
        [](const std::vector<MacPairedDevice>& list) {
            const auto* device = firstOnlineDevice(list);
            return device ? std::optional(device->name) : std::nullopt;
        },
        [this](const std::optional<std::string>& name) { onlineDeviceName.setIfChanged(name); });
    combine<std::optional<CVTransportKind>, std::optional<CVTransportKind>>(
        cancellables_, s.activeTransport, sameTransport, s.devices, onlineTransport, transportFallback,
        activeTransport);
    copyThrottled(lastLatencyMs, s.lastLatencyMs, fastInterval);
    copy(allowRemoteScreenshots, s.allowRemoteScreenshots);
    copy(allowRemoteFileBrowsing, s.allowRemoteFileBrowsing);
    copy(wirelessMicDriverInstalled, s.wirelessMicDriverInstalled);
    copy(wirelessMicDriverNeedsUpdate, s.wirelessMicDriverNeedsUpdate);
    copy(wirelessMicActive, s.wirelessMicActive);
    copy(wirelessMicBusy, s.wirelessMicBusy);
    copy(wirelessCameraInstalled, s.wirelessCameraInstalled);
    copy(wirelessCameraNeedsApproval, s.wirelessCameraNeedsApproval);
    copy(wirelessCameraActive, s.wirelessCameraActive);
    copy(wirelessCameraStreaming, s.wirelessCameraStreaming);
    copy(wirelessCameraUserDisabled, s.wirelessCameraUserDisabled);
    copyThrottled(wirelessCameraFPS, s.wirelessCameraFPS, frameRateInterval);
    copy(wirelessCameraBusy, s.wirelessCameraBusy);
}
#undef TL_COPY

}  // namespace tavlin
