#include "TavlinMac/overlays/presenter_spotlight.h"

#include <algorithm>

namespace tavlin {

PresenterSpotlight::PresenterSpotlight(std::shared_ptr<SpotlightSurface> surface, std::shared_ptr<MainActor> mainActor)
    : surface_(std::move(surface)), mainActor_(std::move(mainActor)) {}

PresenterSpotlight::~PresenterSpotlight() {
    if (watchdog_) watchdog_->cancel();
}

double PresenterSpotlight::spotlightRadius(double width, double height) {
    return std::clamp(std::min(width, height) * 0.13, 90.0, 155.0);
}

Point PresenterSpotlight::pointerPoint(double width, double height, double x, double y) {
    return {std::clamp(x, 0.0, 1.0) * width, std::clamp(y, 0.0, 1.0) * height};
}

void PresenterSpotlight::update(CVPresenterPointerMode mode, float x, float y) {
    // Non-finite positions and unknown modes never get this far: the packet dispatch drops them.
    // Every update counts, a repeat included: each keeps the pointer shown for another while.
    updates_.put(
        *mainActor_,
        [&](MainThreadMailbox<Pointer>::Box& box) {
            box.waiting = Pointer{mode, static_cast<double>(x), static_cast<double>(y)};
        },
        [weak = weak_from_this()] {
            if (auto self = weak.lock()) self->drainUpdate();
        });
}

void PresenterSpotlight::drainUpdate() {
    if (const std::optional<Pointer> pointer = updates_.take()) apply(pointer->mode, pointer->x, pointer->y);
}

void PresenterSpotlight::hide() {
    if (watchdog_) watchdog_->cancel();
    watchdog_.reset();
    surface_->close();
}

void PresenterSpotlight::apply(CVPresenterPointerMode mode, double x, double y) {
    if (mode == CVPresenterPointerMode::hidden) {
        hide();
        return;
    }
    const std::optional<Rect> screen = surface_->mainScreenFrame();
    if (!screen) return;
    if (surface_->shownFrame() != screen) {
        hide();
        surface_->open(*screen);
    }
    const Point p = pointerPoint(screen->width, screen->height, x, y);
    if (mode == CVPresenterPointerMode::spotlight) {
        const double r = spotlightRadius(screen->width, screen->height);
        surface_->drawSpotlight({p.x - r, p.y - r, 2 * r, 2 * r});
    } else {
        surface_->drawLaser(p);
    }
    if (watchdog_) watchdog_->cancel();
    std::weak_ptr<PresenterSpotlight> weak = weak_from_this();
    watchdog_ = mainActor_->postAfter(watchdogSeconds, [weak] {
        if (auto self = weak.lock()) self->hide();
    });
}

}  // namespace tavlin
