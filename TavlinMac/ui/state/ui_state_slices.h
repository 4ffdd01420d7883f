#pragma once

#include <QImage>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/state/published_pipeline.h"

namespace tavlin {

// A view's own copy of the coordinator values it shows. Each field is copied at creation and then
// follows its source with repeats dropped (the fast ones throttled), and is assigned only when the
// value differs, so the view is told only of real changes. The subscriptions end with the slice.
// Main thread.
class StateSlice {
  public:
    using State = MacAppCoordinator::PublishedState;
    StateSlice(const StateSlice&) = delete;
    StateSlice& operator=(const StateSlice&) = delete;

  protected:
    explicit StateSlice(MainActor& actor) : actor_(actor) {}
    ~StateSlice() = default;

    template <class T>
    void copy(Published<T>& field, const Published<T>& source) {
        cancellables_.emplace_back(followChanges(source, [&field](const T& v) { field.setIfChanged(v); }));
    }
    template <class T>
    void copyThrottled(Published<T>& field, const Published<T>& source, double seconds) {
        cancellables_.push_back(
            followThrottled(source, actor_, seconds, [&field](const T& v) { field.setIfChanged(v); }));
    }
    // Follows `source` through `key` with repeats dropped; `sink` writes what it derives.
    template <class T, class Key, class Sink>
    void derive(const Published<T>& source, Key key, Sink sink) {
        cancellables_.emplace_back(followDistinct(source, std::move(key), std::move(sink)));
    }

    MainActor& actor_;
    // Last, so the subscriptions end before the fields they write.
    std::vector<Subscription> cancellables_;
};

// The first online device of a list, or none.
const MacPairedDevice* firstOnlineDevice(const std::vector<MacPairedDevice>& devices);

class WindowChromeModel final : public StateSlice {
  public:
    WindowChromeModel(const State& s, MainActor& actor);
    Published<bool> axTrusted;
    Published<bool> isRunning;
    Published<int> deviceCount;
    Published<bool> hasOnlineDevice;
};

// Whether the running server lists no network interface; shared by the Connect header and QR card.
class ConnectHeaderModel final : public StateSlice {
  public:
    ConnectHeaderModel(const State& s, MainActor& actor, std::string macName);
    const std::string macName;
    Published<bool> axTrusted;
    Published<bool> isRunning;
    Published<std::optional<CVTransportKind>> activeTransport;
    Published<std::optional<int>> lastLatencyMs;
    Published<bool> hasOnlineDevice;
    Published<std::optional<std::string>> onlineDeviceName;
    Published<std::optional<CVTransportKind>> onlineDeviceTransport;
    Published<bool> hasNoNetwork;
    Published<std::optional<ServiceActionResult>> lastError;

    bool isConnected() const { return isRunning() && (hasOnlineDevice() || activeTransport().has_value()); }
};

class ConnectQRModel final : public StateSlice {
  public:
    static constexpr int pixelSize = 480;
    ConnectQRModel(const State& s, MainActor& actor);
    Published<std::optional<std::string>> pairURI;
    Published<QImage> qrImage;
    Published<bool> hasNoNetwork;
};

class PairCountdownModel final : public StateSlice {
  public:
    PairCountdownModel(const State& s, MainActor& actor);
    const int ttl = 300;
    Published<std::optional<double>> expiresAt;
};

class DevicesListModel final : public StateSlice {
  public:
    DevicesListModel(const State& s, MainActor& actor);
    Published<std::vector<MacPairedDevice>> devices;
};

class SettingsModel final : public StateSlice {
  public:
    SettingsModel(const State& s, MainActor& actor);
    Published<bool> loginItemEnabled;
    Published<ScreenCapturePreference> capturePreference;
    Published<bool> allowRemoteScreenshots;
    Published<bool> allowRemoteFileBrowsing;
    Published<bool> axTrusted;
    Published<bool> screenRecordingGranted;
    Published<bool> wirelessMicDriverInstalled;
    Published<bool> wirelessMicDriverNeedsUpdate;
    Published<bool> wirelessMicActive;
    Published<bool> wirelessMicBusy;
    Published<bool> wirelessCameraInstalled;
    Published<bool> wirelessCameraNeedsApproval;
    Published<bool> wirelessCameraActive;
    Published<bool> wirelessCameraStreaming;
    Published<bool> wirelessCameraUserDisabled;
    Published<int> wirelessCameraFPS;
    Published<bool> wirelessCameraBusy;
    Published<PreLoginStatus> preLoginStatus;
    Published<bool> preLoginBusy;
    Published<std::optional<ServiceActionResult>> preLoginError;
    Published<std::vector<NetworkInterfaceInfo>> interfaces;
    Published<std::optional<std::string>> selectedIP;
    Published<int> tcpPort;
    Published<int> udpPort;
    Published<int> preferredPort;
    Published<bool> isRunning;

    bool portDrifted() const { return isRunning() && tcpPort() > 0 && tcpPort() != preferredPort(); }
};

class DiagnosticsStatsModel final : public StateSlice {
  public:
    DiagnosticsStatsModel(const State& s, MainActor& actor);
    Published<uint64_t> packetsReceived;
    Published<std::optional<int>> lastLatencyMs;
    Published<std::string> frontAppName;
};

class MenuBarPanelModel final : public StateSlice {
  public:
    MenuBarPanelModel(const State& s, MainActor& actor);
    Published<bool> axTrusted;
    Published<bool> screenRecordingGranted;
    Published<bool> isRunning;
    Published<std::optional<std::string>> onlineDeviceName;
    Published<std::optional<CVTransportKind>> activeTransport;
    Published<std::optional<int>> lastLatencyMs;
    Published<bool> allowRemoteScreenshots;
    Published<bool> allowRemoteFileBrowsing;
    Published<bool> wirelessMicDriverInstalled;
    Published<bool> wirelessMicDriverNeedsUpdate;
    Published<bool> wirelessMicActive;
    Published<bool> wirelessMicBusy;
    Published<bool> wirelessCameraInstalled;
    Published<bool> wirelessCameraNeedsApproval;
    Published<bool> wirelessCameraActive;
    Published<bool> wirelessCameraStreaming;
    Published<bool> wirelessCameraUserDisabled;
    Published<int> wirelessCameraFPS;
    Published<bool> wirelessCameraBusy;
};

}  // namespace tavlin
