#include "TavlinMac/windows/window_grab.h"

#include <cmath>

#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/windows/ax_window_writers.h"
#include "TavlinMac/windows/rail_probes.h"
#include "TavlinMac/windows/window_owners.h"

namespace tavlin {

namespace {

constexpr double minScale = 0.35;
constexpr double maxScale = 2.8;

ResolvedWindowGrab grabFailure(const std::string& code, Rect rect, bool isSelf) {
    ResolvedWindowGrab grab;
    grab.result = WindowGrabResult::failure(code, 0, 0);
    grab.rect = rect;
    grab.isSelf = isSelf;
    return grab;
}

double clampedScale(double factor) {
    return std::clamp(factor, minScale, maxScale);
}

// A pinch factor multiplied into what is pending, kept within the scale range.
void multiplyScale(ResizeCoalesceState& s, double factor) {
    s.pendingScale = std::max(std::min(s.pendingScale * factor, maxScale), minScale);
}

}  // namespace

void resetResizeCoalesceState(ResizeCoalesceState& s) {
    ++s.sessionID;
    s.elementBox.reset();
    s.canMove = false;
    s.canResize = false;
    s.pendingMoveDX = s.pendingMoveDY = 0;
    s.moveRemX = s.moveRemY = 0;
    s.pendingDW = s.pendingDH = 0;
    s.pendingScale = 1.0;
}

std::optional<ResizeBatch> takeResizeBatch(ResizeCoalesceState& s) {
    const auto idle = [&s]() -> std::optional<ResizeBatch> {
        s.workerActive = false;
        return std::nullopt;
    };
    if (!s.elementBox) return idle();
    if (s.canMove && !s.canResize) {
        s.pendingDW = s.pendingDH = 0;
        s.pendingScale = 1.0;
    } else if (s.canResize && !s.canMove) {
        s.pendingMoveDX = s.pendingMoveDY = 0;
        s.moveRemX = s.moveRemY = 0;
    } else if (!s.canMove && !s.canResize) {
        return idle();
    }
    ResizeBatch b;
    b.moveReady = s.canMove && (std::abs(s.pendingMoveDX) >= 0.25 || std::abs(s.pendingMoveDY) >= 0.25);
    b.sizeReady = s.canResize && (std::abs(s.pendingDW) >= 0.25 || std::abs(s.pendingDH) >= 0.25);
    b.scaleReady = s.canResize && std::abs(s.pendingScale - 1) > 0.0005;
    if (!b.moveReady && !b.sizeReady && !b.scaleReady) return idle();

    b.sessionID = s.sessionID;
    b.element = *s.elementBox;
    b.isSelf = s.isSelf;
    b.rect = s.rect;
    b.visibleFrame = s.visibleFrame;
    b.canMove = s.canMove;
    b.canResize = s.canResize;
    if (b.moveReady) {
        b.moveDX = s.pendingMoveDX;
        b.moveDY = s.pendingMoveDY;
        b.moveRemX = s.moveRemX;
        b.moveRemY = s.moveRemY;
        s.pendingMoveDX = s.pendingMoveDY = s.moveRemX = s.moveRemY = 0;
    }
    if (b.sizeReady) {
        b.dw = s.pendingDW;
        b.dh = s.pendingDH;
        s.pendingDW = s.pendingDH = 0;
    }
    if (b.scaleReady) {
        b.scale = s.pendingScale;
        s.pendingScale = 1.0;
    }
    return b;
}

ResizeStep planResizeStep(const ResizeBatch& b, const ScreenGeometry& screens) {
    ResizeStep step;
    const Rect& r = b.rect;
    const Point move = b.moveReady ? Point{b.moveDX + b.moveRemX, b.moveDY + b.moveRemY} : Point{};
    Rect v = b.visibleFrame.isEmpty() ? areaBelowTopStrip(screens.bounds, 180) : b.visibleFrame;
    const Rect& u = screens.bounds;
    const bool multi = screens.displayRects.size() >= 2;
    const Point movedCentre{r.center().x + move.x, r.center().y + move.y};
    if (multi && !v.contains(movedCentre)) {
        for (const Rect& d : screens.displayRects) {
            if (d.contains(movedCentre)) {
                v = areaBelowTopStrip(d, 180);
                break;
            }
        }
    }
    Rect a = v;
    if (multi && b.moveReady) {
        const double left = r.minX() + move.x, right = r.maxX() + move.x;
        double top = v.minY();
        for (const Rect& d : screens.displayRects) {
            // A display above the one the window is on, beside the span it moves over: it may go up there.
            if (d.maxY() <= v.minY() + 40 && d.maxX() > left && d.minX() < right) {
                top = std::min(u.minY(), v.minY());
                break;
            }
        }
        const double minX = std::min(u.minX(), v.minX());
        a = {minX, top, std::max(u.maxX(), v.maxX()) - minX, std::max(std::max(u.maxY(), v.maxY()) - top, 180.0)};
    }

    Rect n;
    step.anchor = movedCentre;
    if (!b.scaleReady) {
        n = moveResizeTarget(b.canMove, b.canResize, a, r, move, {b.dw, b.dh});
        if (multi && b.moveReady && b.sizeReady) {
            n.width = std::min(n.width, std::max(std::floor(v.width), 1.0));
            n.height = std::min(n.height, std::max(std::floor(v.height), 1.0));
        }
    } else {
        n = scaleTarget(b.canMove, b.canResize, v, r, move, b.scale);
        if (b.sizeReady) n = moveResizeTarget(b.canMove, b.canResize, v, n, {0, 0}, {b.dw, b.dh});
    }

    std::optional<Point> wanted;
    if (!b.scaleReady && b.moveReady) wanted = Point{r.x + move.x, r.y + move.y};
    if (b.scaleReady && b.moveReady && !b.sizeReady)
        wanted = Point{step.anchor.x - n.width / 2, step.anchor.y - n.height / 2};
    if (wanted) {
        const auto remainder = [](double want, double got) {
            if (std::abs(got - roundPoints(want)) >= 0.01) return 0.0;  // pushed elsewhere by a clamp
            const double rest = want - got;
            return std::abs(rest) <= 0.5 ? rest : 0.0;
        };
        step.remainders = Point{remainder(wanted->x, n.x), remainder(wanted->y, n.y)};
    }
    step.target = n;
    step.visible = v;
    step.area = a;
    return step;
}

ResolvedWindowGrab WindowGrab::resolveWindowGrab(int32_t pid) {
    const bool isSelf = pid == context_->services.ownPID;
    Accessibility* axp = context_->ax();
    if (!axp) return grabFailure("no-window", {}, isSelf);
    Accessibility& ax = *axp;
    const auto app = ax.applicationElement(pid);
    if (!app) return grabFailure("no-window", {}, isSelf);
    ax.setMessagingTimeout(*app, messagingTimeout);
    const auto window = focusedOrMainWindow(ax, *app);
    if (!window) return grabFailure("no-window", {}, isSelf);
    ax.setMessagingTimeout(*window, messagingTimeout);
    if (!isActionableWindowRole(axRoleString(ax, *window))) return grabFailure("no-window", {}, isSelf);
    const auto frame = axWindowFrame(ax, *window);
    if (!frame) return grabFailure("no-window", {}, isSelf);
    if (axBool(ax, *window, "AXFullScreen") == true) return grabFailure("fullscreen", *frame, isSelf);

    std::optional<std::vector<WindowInfo>> listed;
    if (WindowSystem* windows = context_->services.windows.get(); windows && windows->available())
        listed = windows->windowList(true, true);
    switch (windowStageState(listed, pid, *frame)) {
        case WindowStageState::none:
            return grabFailure("no-window", {}, isSelf);
        case WindowStageState::offStage:
            return grabFailure("staged", *frame, isSelf);
        case WindowStageState::onStage:
            break;
    }
    const bool canMove = isAXAttributeSettable(ax, *window, "AXPosition");
    const bool canResize = isAXAttributeSettable(ax, *window, "AXSize");
    if (!canMove && !canResize) return grabFailure("fixed", *frame, isSelf);

    ResolvedWindowGrab grab;
    grab.result.ok = true;
    grab.result.x = framePoints(frame->x);
    grab.result.y = framePoints(frame->y);
    grab.result.width = framePoints(frame->width);
    grab.result.height = framePoints(frame->height);
    grab.result.movable = canMove;
    grab.result.resizable = canResize;
    grab.element = window;
    grab.rect = *frame;
    grab.isSelf = isSelf;
    grab.canMove = canMove;
    grab.canResize = canResize;
    return grab;
}

WindowGrabResult WindowGrab::winBegin() {
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return WindowGrabResult::failure("no-window", 0, 0);
    return engine->mouseLane().syncResult([this] { return beginOnLane(); });
}

WindowGrabResult WindowGrab::failBegin(const std::string& code) {
    lane_.winEl.reset();
    lane_.winSelf = false;
    state_.withLock([](ResizeCoalesceState& s) { resetResizeCoalesceState(s); });
    return WindowGrabResult::failure(code, 0, 0);
}

WindowGrabResult WindowGrab::beginOnLane() {
    Accessibility* ax = context_->ax();
    if (lane_.winSavedEnhancedUI && lane_.winAppEl && ax)
        ax->setAttribute(*lane_.winAppEl, "AXEnhancedUserInterface", true);
    lane_.winAppEl.reset();
    lane_.winSavedEnhancedUI = false;

    const auto owner = frontmostWindowOwner(context_->services);
    if (!owner) return failBegin("no-window");
    InjectionEngine* engine = context_->engine.load();
    ResolvedWindowGrab resolved;
    if (owner->pid == context_->services.ownPID && engine) {
        auto onMain = engine->runOnMainSync(ownWindowTimeout, [this, pid = owner->pid] { return resolveWindowGrab(pid); });
        if (!onMain) return failBegin("main-queue-timeout");
        resolved = std::move(*onMain);
    } else {
        resolved = resolveWindowGrab(owner->pid);
    }
    lane_.winSelf = resolved.isSelf;
    lane_.winEl = resolved.element;

    if (resolved.element && resolved.result.ok) {
        if (!resolved.isSelf && ax) {
            if (const auto app = ax->applicationElement(owner->pid)) {
                ax->setMessagingTimeout(*app, messagingTimeout);
                // Assistive modes make some applications animate every frame change: off for the grab.
                if (axBool(*ax, *app, "AXEnhancedUserInterface") == true) {
                    ax->setAttribute(*app, "AXEnhancedUserInterface", false);
                    lane_.winAppEl = app;
                    lane_.winSavedEnhancedUI = true;
                }
            }
        }
        lane_.winRect = resolved.rect;
        lane_.canMove = resolved.canMove;
        lane_.canResize = resolved.canResize;
        lane_.winVisibleFrame = context_->visibleFrameForWindow(resolved.rect);
        state_.withLock([&](ResizeCoalesceState& s) {
            ++s.sessionID;
            s.elementBox = resolved.element;
            s.isSelf = resolved.isSelf;
            s.rect = resolved.rect;
            s.visibleFrame = lane_.winVisibleFrame;
            s.canMove = resolved.canMove;
            s.canResize = resolved.canResize;
            s.pendingMoveDX = s.pendingMoveDY = s.moveRemX = s.moveRemY = s.pendingDW = s.pendingDH = 0;
            s.pendingScale = 1.0;
        });
        return resolved.result.withScreenSize(lane_.winVisibleFrame.width, lane_.winVisibleFrame.height);
    }
    lane_.winVisibleFrame = {};
    state_.withLock([](ResizeCoalesceState& s) { resetResizeCoalesceState(s); });
    if (resolved.rect.isEmpty()) return resolved.result;
    const Rect visible = context_->visibleFrameForWindow(resolved.rect);
    return resolved.result.withScreenSize(visible.width, visible.height);
}

template <class Change>
void WindowGrab::addDelta(Change change) {
    const bool startWorker = state_.withLock([&](ResizeCoalesceState& s) {
        if (!s.elementBox || !change(s)) return false;
        if (s.workerActive) return false;
        s.workerActive = true;
        return true;
    });
    if (!startWorker) return;
    if (InjectionEngine* engine = context_->engine.load()) {
        engine->windowResizeLane().async([this] { resizeCoalesceWorker(); });
    } else {
        state_.withLock([](ResizeCoalesceState& s) { s.workerActive = false; });
    }
}

void WindowGrab::winMoveBy(double dx, double dy) {
    if (std::abs(dx) < 1e-9 && std::abs(dy) < 1e-9) return;
    addDelta([&](ResizeCoalesceState& s) {
        if (!s.canMove) return false;
        s.pendingMoveDX += dx;
        s.pendingMoveDY += dy;
        return true;
    });
}

void WindowGrab::winResizeBy(double dw, double dh) {
    addDelta([&](ResizeCoalesceState& s) {
        if (!s.canResize) return false;
        s.pendingDW += dw;
        s.pendingDH += dh;
        return true;
    });
}

void WindowGrab::winScaleBy(double factor) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const double f = clampedScale(factor);
    addDelta([&](ResizeCoalesceState& s) {
        if (!s.canResize) return false;
        multiplyScale(s, f);
        return true;
    });
}

void WindowGrab::winMoveAndScale(double dx, double dy, double factor) {
    if (!std::isfinite(factor) || factor <= 0) return;
    const double f = clampedScale(factor);
    addDelta([&](ResizeCoalesceState& s) {
        if (!s.canMove && !s.canResize) return false;
        if (s.canMove) {
            s.pendingMoveDX += dx;
            s.pendingMoveDY += dy;
        }
        if (s.canResize) multiplyScale(s, f);
        return true;
    });
}

std::optional<Rect> WindowGrab::writeStep(const ResizeBatch& b, const ResizeStep& step) {
    Accessibility* ax = context_->ax();
    if (!ax) return std::nullopt;
    const auto write = [ax, b, step] {
        if (b.scaleReady)
            return applyAXScaled(*ax, b.element, step.anchor, !b.sizeReady, b.canMove, b.rect, step.target,
                                 step.visible);
        return applyAXMoveResize(*ax, b.element, b.canMove, b.canResize, b.rect, step.target, step.area);
    };
    InjectionEngine* engine = context_->engine.load();
    if (b.isSelf && engine) {
        // A late main-thread write never runs, so the believed frame stays the target.
        auto done = engine->runOnMainSync(ownWriteTimeout, write);
        return done ? *done : std::nullopt;
    }
    return write();
}

void WindowGrab::resizeCoalesceWorker() {
    InjectionEngine* engine = context_->engine.load();
    std::optional<std::pair<uint64_t, Rect>> lastWritten;
    while (auto batch = state_.withLock([](ResizeCoalesceState& s) { return takeResizeBatch(s); })) {
        const ScreenGeometry screens = engine ? engine->screenBounds() : ScreenGeometry{};
        const ResizeStep step = planResizeStep(*batch, screens);
        std::optional<Point> rest = step.remainders;
        const auto storeIfCurrent = [&](const std::optional<Rect>& believed) {
            state_.withLock([&](ResizeCoalesceState& s) {
                if (s.sessionID != batch->sessionID) return;
                if (believed) s.rect = *believed;
                if (rest) {
                    s.moveRemX = rest->x;
                    s.moveRemY = rest->y;
                }
            });
        };
        if (step.target == batch->rect) {
            if (rest && (rest->x != 0 || rest->y != 0)) storeIfCurrent(std::nullopt);
            continue;
        }
        const std::optional<Rect> got = writeStep(*batch, step);
        if (got && rest) {
            if (std::abs(got->x - step.target.x) >= 0.5) rest->x = 0;
            if (std::abs(got->y - step.target.y) >= 0.5) rest->y = 0;
        }
        Rect believed;
        if (batch->scaleReady || batch->sizeReady) {
            believed = reconcileAppliedRect(got, step.target, batch->rect, step.target.width - batch->rect.width,
                                            step.target.height - batch->rect.height);
        } else {
            believed = got && got->width >= 80 && got->height >= 80 ? *got : step.target;
        }
        storeIfCurrent(believed);
        lastWritten = {batch->sessionID, believed};
    }
    if (lastWritten && engine) {
        engine->mouseLane().async([this, written = *lastWritten] { resizeSessionRectUpdate(written.first, written.second); });
    }
}

void WindowGrab::resizeSessionRectUpdate(uint64_t session, const Rect& rect) {
    const bool current = state_.withLock(
        [&](const ResizeCoalesceState& s) { return s.sessionID == session && s.elementBox.has_value(); });
    if (current && lane_.winEl) lane_.winRect = rect;
}

void WindowGrab::endWindowGrab() {
    state_.withLock([](ResizeCoalesceState& s) { resetResizeCoalesceState(s); });
    InjectionEngine* engine = context_->engine.load();
    if (!engine) return;
    engine->mouseLane().async([this, engine] {
        const std::optional<AccessibilityElement> app = lane_.winSavedEnhancedUI ? lane_.winAppEl : std::nullopt;
        lane_.winEl.reset();
        lane_.winAppEl.reset();
        lane_.winSavedEnhancedUI = false;
        lane_.winVisibleFrame = {};
        if (!app) return;
        // After any worker pass already queued there.
        engine->windowResizeLane().async([this, app] {
            if (Accessibility* ax = context_->ax()) ax->setAttribute(*app, "AXEnhancedUserInterface", true);
        });
    });
}

}  // namespace tavlin
