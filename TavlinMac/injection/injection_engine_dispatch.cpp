#include <algorithm>
#include <cmath>

#include "TavlinMac/injection/numeric.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "base/serial_queue.h"
#include "base/strings.h"

namespace tavlin {

namespace {

// The wire's scroll phase to the platform's scroll phase value.
uint32_t scrollPhaseValue(CVScrollPhase phase) {
    switch (phase) {
        case CVScrollPhase::none:
            return 0;
        case CVScrollPhase::began:
            return 1;
        case CVScrollPhase::changed:
            return 2;
        case CVScrollPhase::ended:
            return 4;
        case CVScrollPhase::cancelled:
            return 8;
        case CVScrollPhase::mayBegin:
            return 128;
    }
    return 0;
}

// The wire's momentum (a scroll phase) to the platform's momentum phase value.
uint32_t momentumPhaseValue(CVScrollPhase phase) {
    switch (phase) {
        case CVScrollPhase::began:
            return 1;
        case CVScrollPhase::changed:
            return 2;
        case CVScrollPhase::ended:
        case CVScrollPhase::cancelled:
            return 3;
        case CVScrollPhase::none:
        case CVScrollPhase::mayBegin:
            return 0;
    }
    return 0;
}

EngineMouseButton engineButton(CVMouseButton button) {
    switch (button) {
        case CVMouseButton::left:
            return EngineMouseButton::left;
        case CVMouseButton::right:
            return EngineMouseButton::right;
        case CVMouseButton::center:
            return EngineMouseButton::middle;
    }
    return EngineMouseButton::left;
}

// The slide step a key combination stands for: forward keys +1, backward keys -1, others 0.
int presenterDirection(const std::string& spec) {
    const std::string key = asciiLowercased(trimmedText(spec));
    if (key == "right" || key == "pagedown" || key == "space") return 1;
    if (key == "left" || key == "pageup") return -1;
    return 0;
}

}  // namespace

void InjectionEngineCore::handlePacket(const CVPacket& packet) {
    handlePacket(packet, std::string());
}

void InjectionEngineCore::handlePacket(const CVPacket& packet, const std::string& senderID) {
    std::visit(
        [&](const auto& p) {
            using Case = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<Case, CVPacket::move>) {
                moveRelative(p.dtMs, std::nullopt, 1, p.dx, p.dy);
                hooks_.motion->noteMotion(p.dx, p.dy);
            } else if constexpr (std::is_same_v<Case, CVPacket::scroll>) {
                scroll(scrollPhaseValue(p.phase), momentumPhaseValue(p.momentum), p.dx, p.dy);
            } else if constexpr (std::is_same_v<Case, CVPacket::magnify>) {
                magnify(scrollPhaseValue(p.phase), p.delta);
            } else if constexpr (std::is_same_v<Case, CVPacket::button>) {
                const EngineMouseButton button = engineButton(p.button);
                switch (p.action) {
                    case CVButtonAction::down:
                        buttonDown(button);
                        break;
                    case CVButtonAction::up:
                        buttonUp(button);
                        break;
                    case CVButtonAction::click:
                        click(button, 1, p.clickState == 0 ? std::nullopt : std::optional<int>(p.clickState));
                        break;
                }
            } else if constexpr (std::is_same_v<Case, CVPacket::winDrag>) {
                winDrag(p.dx, p.dy, p.scale);
            } else if constexpr (std::is_same_v<Case, CVPacket::typeDelta>) {
                typeDelta(p.backspaces, p.text, p.pressReturn, senderID);
            } else if constexpr (std::is_same_v<Case, CVPacket::keyCombo>) {
                const int n = p.repeatCount == 0 ? 1 : p.repeatCount;
                keyCombo(p.spec, n);
                // The key goes out first; the presenter decides whether a presentation is tracked.
                if (const int direction = presenterDirection(p.spec); direction != 0)
                    hooks_.presenter->stepSlide(direction * n);
            } else if constexpr (std::is_same_v<Case, CVPacket::mediaScrub>) {
                mediaScrub(p.phase, nullptr, p.deltaX, p.precision);
            }
        },
        packet.value);
}

void InjectionEngineCore::scroll(uint32_t phase, uint32_t momentum, double dx, double dy) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    mouseQueue_->async([this, phase, momentum, dx, dy] { hooks_.scroll->scroll(phase, momentum, dx, dy); });
}

void InjectionEngineCore::magnify(uint32_t phase, double delta) {
    if (!std::isfinite(delta)) return;
    mouseQueue_->async([this, phase, delta] { hooks_.scroll->magnify(phase, delta); });
}

void InjectionEngineCore::typeDelta(int backspaces, std::string text, bool pressReturn,
                                    std::string senderID) {
    // Admitted now, so a stop coming before the lane reaches it drops it as well.
    std::shared_ptr<TypedText> typed = liveTexts_.admit(std::move(senderID), text);
    keyQueue_->async([this, typed = std::move(typed), backspaces, text = std::move(text), pressReturn] {
        liveTexts_.type(typed, [&] { hooks_.keys->typeDelta(backspaces, text, pressReturn); });
    });
}

void InjectionEngineCore::keyCombo(std::string spec, int repeatCount) {
    keyQueue_->async(
        [this, spec = std::move(spec), repeatCount] { hooks_.keys->keyCombo(spec, repeatCount); });
}

void InjectionEngineCore::winDrag(double dx, double dy, double scale) {
    if (!std::isfinite(dx) || !std::isfinite(dy)) return;
    WindowMediaHandler& window = *hooks_.windowMedia;
    if (!std::isfinite(scale)) {
        window.winMoveBy(dx, dy);
    } else if (scale < 0) {
        window.winResizeBy(dx, dy);
    } else if (scale > 0 && std::abs(scale - 1) > 0.0005) {
        if (std::abs(dx) < 0.01 && std::abs(dy) < 0.01) {
            window.winScaleBy(scale);
        } else {
            window.winMoveAndScale(dx, dy, scale);
        }
    } else {
        window.winMoveBy(dx, dy);
    }
}

void InjectionEngineCore::mediaScrub(CVMediaScrubPhase phase, MediaScrubCompletion progress, double deltaX,
                                 double precision) {
    if (!std::isfinite(deltaX) || !std::isfinite(precision)) return;
    if (phase == CVMediaScrubPhase::quickFlick) {
        // Asking for the front application can wait on the display server: not on the caller's
        // (network) thread.
        mouseQueue_->async([this, forward = deltaX >= 0, progress = std::move(progress)] {
            const std::optional<RunningApplication> front = workspace_->frontmostApplication();
            if (front && asciiLowercased(front->identifier) == "com.apple.quicktimeplayerx") {
                hooks_.windowMedia->quickTimeFlick(forward, progress);
            } else {
                keyCombo(forward ? "right" : "left", 1);
            }
        });
        return;
    }
    mouseQueue_->async([this, phase, progress = std::move(progress), deltaX, precision] {
        hooks_.windowMedia->scrubStep(phase, progress, deltaX, precision);
    });
}

int InjectionEngineCore::roundedClamp(int min, int max, double value) {
    if (!std::isfinite(value)) return std::clamp(0, min, max);
    // Clamped while still a double, so the conversion is always in range.
    const double rounded = roundHalfAwayFromZero(value);
    return static_cast<int>(std::clamp(rounded, static_cast<double>(min), static_cast<double>(max)));
}

}  // namespace tavlin
