#include "TavlinMac/overlays/selection_frame.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace tavlin {

namespace {

// A display this small cannot hold a frame worth showing.
constexpr double smallestDisplaySide = 50;

}  // namespace

std::shared_ptr<LiveSelectionFrame> LiveSelectionFrame::create(Dependencies dependencies) {
    return std::shared_ptr<LiveSelectionFrame>(new LiveSelectionFrame(std::move(dependencies)));
}

LiveSelectionFrame::LiveSelectionFrame(Dependencies dependencies) : deps_(std::move(dependencies)) {}

LiveSelectionFrame::~LiveSelectionFrame() { removeObservers(); }

bool LiveSelectionFrame::canDraw() const { return deps_.surface && deps_.surface->canDraw(); }

void LiveSelectionFrame::update(bool show, std::optional<uint32_t> displayID, double nx, double ny, double nw,
                                double nh) {
    coalesce_.put(
        *deps_.mainActor,
        [&](CoalesceState::Box& box) {
            box.waiting = PendingUpdate{show, displayID, NormalizedRect{nx, ny, nw, nh}, box.extra};
        },
        [self = shared_from_this()] { self->drainPendingUpdate(); });
}

void LiveSelectionFrame::drainPendingUpdate() {
    const std::optional<PendingUpdate> taken = coalesce_.take(
        [](const PendingUpdate& update, const uint64_t& generation) { return update.generation == generation; });
    if (!taken) return;
    if (!taken->show) {
        hide();
        return;
    }
    // A drag update carries no annotations: it takes away what the route drew.
    apply(taken->displayID, taken->rect, {}, false);
}

void LiveSelectionFrame::apply(std::optional<uint32_t> displayID, std::optional<NormalizedRect> rect,
                               std::vector<LiveOverlayAnnotation> annotations, bool reassertFront) {
    // A plain value and a flag: an optional here trips the optimiser's maybe-uninitialized warning.
    NormalizedRect area;
    bool hasRect = false;
    if (rect) {
        if (const auto clean = normalizedRect(*rect)) {
            area = *clean;
            hasRect = true;
        }
    }
    std::vector<LiveOverlayAnnotation> list;
    const size_t count = std::min(annotations.size(), maxAnnotations);
    for (size_t i = 0; i < count; ++i) {
        if (auto clean = annotations[i].sanitized()) list.push_back(std::move(*clean));
    }
    if ((!hasRect && list.empty()) || !canDraw()) {
        hide();
        return;
    }

    FrameWindow& panel = ensureWindow();
    const bool wasVisible = panel.isVisible();
    const bool reuse = hasCachedMetrics_ && cachedRequestedDisplayID_ == displayID && wasVisible &&
                       panel.isOnActiveSpace();
    if (!reuse && !refreshDisplayMetrics(displayID)) {
        hide();
        return;
    }

    const double width = cachedWindowFrame_.width;
    const double height = cachedWindowFrame_.height;
    if (hasRect) {
        lastLocalRect_ = Rect{area.x * width, area.y * height, area.width * width, area.height * height};
        // std::round takes halves away from zero.
        lastPixelSize_ = PixelSize{std::max(1, int(std::round(area.width * width * cachedScale_))),
                                   std::max(1, int(std::round(area.height * height * cachedScale_)))};
    } else {
        lastLocalRect_.reset();
        lastPixelSize_.reset();
    }
    activeAnnotationCount_ = list.size();
    hasActiveSelectionRect_ = hasRect;
    lastAnnotations_ = std::move(list);

    if (!(panel.frame() == cachedWindowFrame_)) panel.setFrame(cachedWindowFrame_);
    panel.draw(lastDrawing());

    const double now = deps_.clock->monotonic();
    if (wasVisible) {
        const bool onSpace = panel.isOnActiveSpace();
        if (!onSpace || (reassertFront && now - lastFrontReassertTime_ >= frontReassertSeconds)) {
            bringPanelToFront(!onSpace);
        }
    } else {
        bringPanelToFront(false);
        const uint64_t token = ++overlaySessionToken_;
        installObservers();
        std::weak_ptr<LiveSelectionFrame> weak = weak_from_this();
        deps_.mainActor->postAfter(verifySeconds, [weak, token] {
            if (auto self = weak.lock()) self->verifyVisibleAfterApply(token);
        });
    }
    armWatchdog();
}

void LiveSelectionFrame::hide() {
    coalesce_.withBox([](CoalesceState::Box& box) {
        box.waiting.reset();
        ++box.extra;
    });
    ++overlaySessionToken_;
    removeObservers();
    if (watchdogTimer_) watchdogTimer_->cancel();
    watchdogTimer_.reset();
    hasCachedMetrics_ = false;
    lastWatchdogArmTime_ = 0;
    lastFrontReassertTime_ = 0;
    activeAnnotationCount_ = 0;
    hasActiveSelectionRect_ = false;
    lastLocalRect_.reset();
    lastPixelSize_.reset();
    lastAnnotations_.clear();
    if (!window_) return;
    window_->clearAll();
    // Also when it never became viewable: a window on its way to the screen must not arrive.
    window_->orderOut();
}

bool LiveSelectionFrame::isWindowVisible() { return window_ && window_->isVisible(); }

FrameWindow& LiveSelectionFrame::ensureWindow() {
    if (!window_) {
        window_ = deps_.surface->makeWindow();
        ++windowsMade_;
    }
    return *window_;
}

bool LiveSelectionFrame::refreshDisplayMetrics(std::optional<uint32_t> requested) {
    if (!deps_.displays) return false;
    const std::vector<DisplayInfo> displays = deps_.displays->activeDisplays();
    std::optional<DisplayInfo> chosen;
    if (requested && *requested != 0) {
        const auto found = std::ranges::find_if(displays, [&](const DisplayInfo& d) { return d.id == *requested; });
        if (found != displays.end()) chosen = *found;
    }
    if (!chosen) chosen = deps_.displays->mainDisplay();
    if (!chosen || chosen->bounds.width <= smallestDisplaySide || chosen->bounds.height <= smallestDisplaySide) {
        return false;
    }
    cachedRequestedDisplayID_ = requested;
    cachedWindowFrame_ = chosen->bounds;
    cachedScale_ = backingScale(chosen->id);
    hasCachedMetrics_ = true;
    return true;
}

double LiveSelectionFrame::backingScale(uint32_t displayID) {
    if (const auto scale = deps_.surface->scaleOf(displayID)) return *scale;
    if (const auto scale = deps_.surface->mainScale()) return *scale;
    return 2.0;
}

void LiveSelectionFrame::bringPanelToFront(bool reorder) {
    if (!window_) return;
    window_->bringToFront(reorder);
    lastFrontReassertTime_ = deps_.clock->monotonic();
}

void LiveSelectionFrame::postWeakly(void (LiveSelectionFrame::*member)(bool), bool argument) {
    deps_.mainActor->post([weak = weak_from_this(), member, argument] {
        if (auto self = weak.lock()) ((*self).*member)(argument);
    });
}

void LiveSelectionFrame::installObservers() {
    if (!workspaceObservers_.empty() || wakeObserver_ || displayObserver_) return;
    std::weak_ptr<LiveSelectionFrame> weak = weak_from_this();
    auto reassert = [weak](bool recompute) {
        return [weak, recompute] {
            if (auto self = weak.lock()) self->postWeakly(&LiveSelectionFrame::reassertFront, recompute);
        };
    };
    if (deps_.workspace) {
        workspaceObservers_.push_back(deps_.workspace->addSpaceChangeObserver(reassert(false)));
        workspaceObservers_.push_back(deps_.workspace->addActivationObserver(reassert(false)));
    }
    if (deps_.session) wakeObserver_ = deps_.session->addWakeObserver(reassert(true));
    if (deps_.displays) displayObserver_ = deps_.displays->addChangeObserver(reassert(true));
}

void LiveSelectionFrame::removeObservers() {
    if (deps_.workspace) {
        for (const Workspace::ObserverID id : workspaceObservers_) deps_.workspace->removeObserver(id);
    }
    workspaceObservers_.clear();
    if (wakeObserver_ && deps_.session) deps_.session->removeWakeObserver(*wakeObserver_);
    wakeObserver_.reset();
    if (displayObserver_ && deps_.displays) deps_.displays->removeChangeObserver(*displayObserver_);
    displayObserver_.reset();
}

void LiveSelectionFrame::reassertFront(bool recomputeGeometry) {
    if (!hasContent() || !window_) return;
    if (recomputeGeometry) {
        hasCachedMetrics_ = false;
        if (refreshDisplayMetrics(cachedRequestedDisplayID_) && !(window_->frame() == cachedWindowFrame_)) {
            window_->setFrame(cachedWindowFrame_);
        }
    }
    bringPanelToFront(!window_->isOnActiveSpace());
}

void LiveSelectionFrame::verifyVisibleAfterApply(uint64_t token) {
    if (token != overlaySessionToken_ || !hasContent() || !window_) return;
    if (!window_->isVisible() || !window_->isOnActiveSpace()) rebuildPanel();
}

void LiveSelectionFrame::rebuildPanel() {
    if (!hasContent()) return;
    if (window_) {
        window_->orderOut();
        window_->close();
        window_.reset();
    }
    FrameWindow& panel = ensureWindow();
    if (cachedWindowFrame_.width > smallestDisplaySide && cachedWindowFrame_.height > smallestDisplaySide) {
        panel.setFrame(cachedWindowFrame_);
    }
    panel.draw(lastDrawing());
    bringPanelToFront(false);
}

FrameDrawing LiveSelectionFrame::lastDrawing() const {
    return FrameDrawing{lastLocalRect_, lastPixelSize_, lastAnnotations_, cachedScale_};
}

void LiveSelectionFrame::armWatchdog() {
    const double now = deps_.clock->monotonic();
    if (watchdogTimer_ && now - lastWatchdogArmTime_ < watchdogRearmSeconds) return;
    lastWatchdogArmTime_ = now;
    if (watchdogTimer_) watchdogTimer_->cancel();
    std::weak_ptr<LiveSelectionFrame> weak = weak_from_this();
    watchdogTimer_ = deps_.mainActor->postAfter(watchdogSeconds, [weak] {
        if (auto self = weak.lock()) self->hide();
    });
}

}  // namespace tavlin
