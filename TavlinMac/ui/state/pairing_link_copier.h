#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/ui/state/published_pipeline.h"
#include "base/main_actor.h"

namespace tavlin {

class MacAppCoordinator;
class Pasteboard;

// Puts the coordinator's pairing link on the clipboard for the Connect page, the panel and the
// onboarding. The link carries a live pairing code, so it goes out marked as a secret for clipboard
// managers, and is taken off again when that code expires or is replaced, provided the clipboard
// still holds exactly what we put there. Create after the coordinator, drop before it. Main thread.
class PairingLinkCopier final {
  public:
    static constexpr const char* secretHintType = "x-kde-passwordManagerHint";
    static constexpr const char* secretHint = "secret";

    // `beep` is the system's alert sound; the application's beep when none is given.
    PairingLinkCopier(const MacAppCoordinator& coordinator, std::shared_ptr<Pasteboard> pasteboard,
                      std::function<void()> beep = {});
    ~PairingLinkCopier();
    PairingLinkCopier(const PairingLinkCopier&) = delete;
    PairingLinkCopier& operator=(const PairingLinkCopier&) = delete;

    // True when the link is on the clipboard; without a link it beeps and writes nothing.
    bool copy();

  private:
    void clearIfStillOurs();

    const MacAppCoordinator& coordinator_;
    std::shared_ptr<Pasteboard> pasteboard_;
    std::function<void()> beep_;
    std::optional<std::string> copied_;
    std::shared_ptr<MainActor::Timer> expiry_;
    Subscription linkChanges_;
};

// The copy button's "copied" look: on for 1.8 s after a copy. Every copy starts a timer of its own
// and each one turns the look off when it ends, so of two quick copies the first one ends the look.
// Main thread.
class CopiedLook final {
  public:
    static constexpr double duration = 1.8;

    CopiedLook(MainActor& actor, std::function<void()> changed);
    ~CopiedLook();
    CopiedLook(const CopiedLook&) = delete;
    CopiedLook& operator=(const CopiedLook&) = delete;

    void start();
    bool active() const { return active_; }

  private:
    void set(bool active);

    MainActor& actor_;
    std::function<void()> changed_;
    bool active_ = false;
    std::map<uint64_t, std::shared_ptr<MainActor::Timer>> timers_;
    std::vector<uint64_t> ended_;
    uint64_t nextTimer_ = 0;
};

}  // namespace tavlin
