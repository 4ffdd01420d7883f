#pragma once

#include <QColor>
#include <QUuid>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "TavlinMac/transport/server/network_server.h"
#include "TavlinMac/ui/state/published_pipeline.h"
#include "base/clock.h"

namespace tavlin {

class MacAppCoordinator;

// What the paired phone did that touches privacy.
enum class SensitiveEventKind : uint8_t { wirelessMic, wirelessCamera, screenshot, fileAccess, fileUpload };

std::string_view symbolName(SensitiveEventKind kind);
std::string_view titleKey(SensitiveEventKind kind);
QColor tint(SensitiveEventKind kind);
SensitiveEventKind sensitiveEventKind(RemoteSensitiveActivityKind kind);

struct SensitiveActivityEvent {
    QUuid id;
    SensitiveEventKind kind;
    double timestamp;  // Unix seconds
    bool operator==(const SensitiveActivityEvent&) const = default;
};

// The privacy beacon's source: the five newest sensitive events of this run, newest first, and the
// kind shown as active with the moment it became so. It only listens to the coordinator (microphone
// live, camera streaming, the server's recent remote request); nothing is kept across runs.
// Create it after the coordinator and drop it before. Main thread.
class SensitiveActivityLog final {
  public:
    static constexpr size_t capacity = 5;

    explicit SensitiveActivityLog(const MacAppCoordinator& coordinator);
    SensitiveActivityLog(const SensitiveActivityLog&) = delete;
    SensitiveActivityLog& operator=(const SensitiveActivityLog&) = delete;

    Published<std::vector<SensitiveActivityEvent>> events;
    Published<std::optional<SensitiveEventKind>> activeKind;
    Published<std::optional<double>> activeSince;

  private:
    void handleLiveEdge(bool value, bool& flag, SensitiveEventKind kind);
    void handleRemoteKind(std::optional<RemoteSensitiveActivityKind> kind);
    void record(SensitiveEventKind kind, double at);
    void recomputeActive();
    // Camera over microphone over the last remote request; none when nothing is live.
    std::optional<SensitiveEventKind> strongestKind() const;
    void activate(SensitiveEventKind kind, double at);

    std::shared_ptr<Clock> clock_;
    bool lastMicActive_ = false;
    bool lastCamStreaming_ = false;
    std::optional<RemoteSensitiveActivityKind> lastRemoteKind_;
    // Last, so the subscriptions end before the state they write.
    std::vector<Subscription> cancellables_;
};

}  // namespace tavlin
