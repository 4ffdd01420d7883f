#include "TavlinMac/media_control/media_scrubber.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "TavlinMac/probes/injection_engine.h"

namespace tavlin {

namespace {

constexpr int startLookupBudget = 360;
constexpr int flickLookupBudget = 340;
constexpr size_t maxQueuedDeltas = 64;
// The arrow-key fallback: one press per this much delta, at most this many presses per changed phase
// (one combination with a repeat count; a longer stroke is no seek a phone asks for), and a cancel
// takes back at most the last twelve.
constexpr double pointsPerPress = 20;
constexpr int maxPressesPerChange = 12;
constexpr int maxUndoPresses = 12;
// Right minus Left presses of one session never leaves this, whatever the session's length.
constexpr int maxNetSteps = 1'000'000;
constexpr double watchdogMs = 8000;
constexpr uint64_t hudAwakeNs = 1'800'000'000;

}  // namespace

MediaScrubber::MediaScrubber(Dependencies dependencies) : deps_(std::move(dependencies)) {}

void MediaScrubber::attach(const std::shared_ptr<InjectionEngine>& engine) {
    engine_.withLock([&](std::weak_ptr<InjectionEngine>& slot) { slot = engine; });
}

// ---- Lanes, time and events ----

SerialQueue::Cancellable MediaScrubber::after(const Engine& e, double ms,
                                              std::function<void(const Engine&)> task) {
    std::weak_ptr<InjectionEngine> weak = e;
    const auto delay = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double, std::milli>(ms));
    return e->mouseLane().asyncAfter(delay, [weak, task = std::move(task)] {
        if (auto engine = weak.lock()) task(engine);
    });
}

void MediaScrubber::onAXLane(const Engine& e, std::function<void(const Engine&)> task) {
    std::weak_ptr<InjectionEngine> weak = e;
    e->accessibilityLane().async([weak, task = std::move(task)] {
        if (auto engine = weak.lock()) task(engine);
    });
}

void MediaScrubber::onMouseLane(const Engine& e, std::function<void(const Engine&)> task) {
    std::weak_ptr<InjectionEngine> weak = e;
    e->mouseLane().async([weak, task = std::move(task)] {
        if (auto engine = weak.lock()) task(engine);
    });
}

uint64_t MediaScrubber::nowNs(const Engine& e) const {
    const double mono = e->clock()->monotonic();
    return mono > 0 ? static_cast<uint64_t>(mono * 1e9) : 0;
}

Point MediaScrubber::clamp(const Engine& e, Point p) const {
    return InjectionEngine::clampToDisplays(p, e->screenBounds().displayRects);
}

void MediaScrubber::postMouse(const Engine& e, EventType type, Point p, int64_t eventNumber,
                              int64_t clickState, int64_t deltaX) {
    MouseEvent event;
    event.type = type;
    event.position = p;
    event.eventNumber = eventNumber;
    event.clickState = clickState;
    event.deltaX = deltaX;
    e->poster()->post(event);
    lastPostedPos_ = p;
}

void MediaScrubber::moveCursorTo(const Engine& e, Point p) {
    postMouse(e, EventType::mouseMoved, clamp(e, p), 0, 0);
}

int64_t MediaScrubber::takeEventNumber() {
    const int64_t n = nextMouseEventNumber_;
    nextMouseEventNumber_ = n >= 2'147'483'646 ? 1 : n + 1;
    return n;
}

void MediaScrubber::report(const Completion& callback, bool active, bool bar, float progress) {
    if (callback) callback(active, bar, progress);
}

int32_t MediaScrubber::frontPID(const Engine& e) const {
    const std::shared_ptr<Workspace>& workspace = e->workspace();
    const std::optional<RunningApplication> front =
        workspace ? workspace->frontmostApplication() : std::nullopt;
    return front ? front->pid : 0;
}

// ---- Entry points (mouse lane) ----

void MediaScrubber::scrubStep(CVMediaScrubPhase phase, Completion progress, double deltaX, double precision) {
    const Engine e = engine_.snapshot().lock();
    if (!e) return;
    switch (phase) {
        case CVMediaScrubPhase::quickFlick:
            return;
        case CVMediaScrubPhase::began:
            return beginMediaScrub(e, std::move(progress));
        case CVMediaScrubPhase::changed:
            if (!scrubSession_) beginMediaScrub(e, progress);
            return updateMediaScrub(e, std::move(progress), deltaX, precision);
        case CVMediaScrubPhase::ended:
            return endMediaScrub(e, false);
        case CVMediaScrubPhase::cancelled:
            return endMediaScrub(e, true);
    }
}

void MediaScrubber::endScrub() {
    const Engine e = engine_.snapshot().lock();
    ++scrubGeneration_;
    if (scrubWatchdog_) scrubWatchdog_->cancel();
    scrubWatchdog_.reset();
    scrubSession_.reset();
    scrubCancelPending_ = false;
    // The engine lets go of the buttons it pressed itself; the thumb's button is ours to release.
    if (leftHeld_ && e) postMouse(e, EventType::leftMouseUp, lastPostedPos_, leftEventNumber_, 1);
    leftHeld_ = false;
}

MediaSceneStatus MediaScrubber::mediaSceneStatus(const FrontAppSnapshot& app, bool bypassCache) {
    if (!deps_.scene) return emptyMediaScene();
    return deps_.scene->mediaSceneStatus(app, bypassCache);
}

void MediaScrubber::isSiriOrNotificationPanelVisible(std::function<void(bool)> completion) {
    if (!completion) return;
    if (!deps_.siriProbe) return completion(false);
    deps_.siriProbe(std::move(completion));
}

MediaScrubLookup MediaScrubber::scrubStartLookup(int32_t pid) {
    MediaScrubLookup lookup;
    const std::optional<MediaWindow> window = deps_.scene ? deps_.scene->mediaWindow(pid) : std::nullopt;
    if (!window) {
        lookup.noWindow = true;
        return lookup;
    }
    lookup.windowFrame = window->frame;
    const std::optional<TimelineTarget> target =
        findTimeline(*deps_.scene->accessibility(), window->window, startLookupBudget, window->frame);
    if (!target || !target->progress) {
        lookup.noTimeline = true;
        return lookup;
    }
    lookup.barFrame = target->frame;
    lookup.progress = *target->progress;
    lookup.thumbInset = target->thumbInset;
    return lookup;
}

// ---- Sessions ----

void MediaScrubber::beginMediaScrub(const Engine& e, Completion report) {
    if (scrubSession_) endMediaScrub(e, false);
    if (scrubCancelPending_) {
        scrubCancelPending_ = false;
        if (leftHeld_) {
            postMouse(e, EventType::leftMouseUp, e->lastCursorPosition(), leftEventNumber_, 1);
            leftHeld_ = false;
        }
    }
    const uint64_t g = ++scrubGeneration_;
    const uint64_t now = nowNs(e);
    const Point cursor = e->currentCursorPosition(now, true);
    const int32_t pid = frontPID(e);
    scrubSession_ = MediaScrubSession{ScrubPreparing{}, cursor, 0, -1.0f, report};
    armScrubWatchdog(e);

    const bool trusted = deps_.scene && deps_.scene->isTrusted();
    if (pid > 0 && pid != InjectionEngine::ownPID() && trusted) {
        onAXLane(e, [this, pid, g, now](const Engine& ax) {
            const MediaScrubLookup lookup = scrubStartLookup(pid);
            onMouseLane(ax, [this, pid, g, now, lookup](const Engine& m) {
                if (scrubGeneration_ == g) scrubSessionContinue(m, g, pid, now, lookup);
            });
        });
    } else {
        startSmartSeekFallback(e, false);
    }
}

void MediaScrubber::scrubSessionContinue(const Engine& e, uint64_t g, int32_t pid, uint64_t beginNs,
                                         const MediaScrubLookup& l) {
    if (l.noWindow) return startSmartSeekFallback(e, false);
    if (!l.noTimeline)
        return prepareDirectDrag(e, pid, false, beginNs, g, l.barFrame, l.progress, l.thumbInset);
    // Players hide their controls while idle: move over the lower part of the window, then look again.
    const Rect w = l.windowFrame;
    const double h = std::clamp(0.14 * w.height, 44.0, 125.0);
    glideCursor(e, 4, 10, g, {w.center().x, w.maxY() - h}, [this, e, g, pid, beginNs] {
        if (scrubGeneration_ != g) return;
        after(e, 125, [this, g, pid, beginNs](const Engine& m) {
            if (scrubGeneration_ != g) return;
            onAXLane(m, [this, g, pid, beginNs](const Engine& ax) {
                const MediaScrubLookup again = scrubStartLookup(pid);
                onMouseLane(ax, [this, g, pid, beginNs, again](const Engine& m2) {
                    if (scrubGeneration_ != g) return;
                    if (again.noWindow || again.noTimeline) return startSmartSeekFallback(m2, true);
                    prepareDirectDrag(m2, pid, true, beginNs, g, again.barFrame, again.progress,
                                      again.thumbInset);
                });
            });
        });
    });
}

void MediaScrubber::prepareDirectDrag(const Engine& e, int32_t pid, bool awake, uint64_t beginNs, uint64_t g,
                                      Rect bar, double progress, double thumbInset) {
    const double barY = bar.center().y;
    const double lo = bar.minX() + thumbInset;
    const double hi = std::max(bar.maxX() - thumbInset, lo);
    const double startX = std::clamp(lo + (hi - lo) * progress, lo, hi);
    const Point p = clamp(e, {startX, barY});
    const bool woken = awake || isScrubHUDAwake(pid, beginNs);
    glideCursor(e, woken ? 2 : 4, 9, g, p, [this, e, g, pid, p, bar, progress, thumbInset, woken] {
        if (scrubGeneration_ != g) return;
        after(e, woken ? 26 : 105, [this, g, pid, p, bar, progress, thumbInset](const Engine& m) {
            pressThumb(m, g, pid, p, bar, progress, thumbInset);
        });
    });
}

void MediaScrubber::pressThumb(const Engine& e, uint64_t g, int32_t pid, Point p, Rect bar, double progress,
                               double thumbInset) {
    if (scrubGeneration_ != g || !scrubSession_) return;
    auto* preparing = std::get_if<ScrubPreparing>(&scrubSession_->mode);
    if (!preparing) return;
    const ScrubPreparing queued = std::move(*preparing);

    const int64_t n = takeEventNumber();
    postMouse(e, EventType::leftMouseDown, p, n, 1);
    leftHeld_ = true;
    leftEventNumber_ = n;
    const uint64_t now = nowNs(e);
    lastScrubHUDWakeNs_ = now;
    lastScrubHUDPID_ = pid;

    scrubSession_->mode = ScrubDirectDrag{bar, bar.center().y, thumbInset, p.x, p.x, n};
    scrubSession_->lastProgressEmitNs = now;
    scrubSession_->lastEmittedProgress = static_cast<float>(progress);
    armScrubWatchdog(e);
    const Completion callback = scrubSession_->report;
    report(callback, true, true, static_cast<float>(progress));

    for (const auto& [dx, pr] : queued.pendingDeltas) updateMediaScrub(e, callback, dx, pr);
    if (queued.pendingEndCancel) endMediaScrub(e, *queued.pendingEndCancel);
}

void MediaScrubber::updateMediaScrub(const Engine& e, Completion callback, double dx, double precision) {
    if (!scrubSession_) return;
    armScrubWatchdog(e);
    if (!callback) callback = scrubSession_->report;
    const double p = precision >= 1.5 ? 1.5 : std::clamp(precision, 0.06, 1.5);
    const double d = std::abs(dx) < 1 ? 0.72 * dx : dx;

    if (auto* preparing = std::get_if<ScrubPreparing>(&scrubSession_->mode)) {
        if (preparing->pendingDeltas.size() < maxQueuedDeltas)
            preparing->pendingDeltas.emplace_back(dx, precision);
        return;
    }
    if (auto* drag = std::get_if<ScrubDirectDrag>(&scrubSession_->mode)) {
        const double lo = drag->barRect.minX() + drag->thumbInset;
        const double hi = std::max(drag->barRect.maxX() - drag->thumbInset, lo);
        const double span = hi - lo;
        const double gain = span < 1 ? 1.35 : std::max(span / 205, 1.35);
        const double x = std::clamp(drag->currentX + p * d * gain, lo, hi);
        if (std::abs(x - drag->currentX) < 0.04) return;
        const Point q = clamp(e, {x, drag->barY});
        postMouse(e, EventType::leftMouseDragged, q, drag->mouseEventNum, 1);
        const uint64_t now = nowNs(e);
        lastScrubHUDWakeNs_ = now;
        const float progress = static_cast<float>(std::clamp((x - lo) / std::max(span, 1.0), 0.0, 1.0));
        drag->currentX = x;
        MediaScrubSession& s = *scrubSession_;
        const bool moved = std::abs(progress - s.lastEmittedProgress) >= 0.008f;
        const bool stale = now >= s.lastProgressEmitNs && now - s.lastProgressEmitNs >= 35'000'000;
        if (moved || stale) {
            s.lastEmittedProgress = progress;
            s.lastProgressEmitNs = now;
            report(callback, true, true, progress);
        }
        return;
    }
    auto& fallback = std::get<ScrubSmartSeekFallback>(scrubSession_->mode);
    // Counted, not looped: at 1e300 subtracting a press's worth changes nothing, and a huge stroke
    // must not queue thousands of presses.
    const double acc = fallback.acc + d * p;
    const double whole = std::trunc(acc / pointsPerPress);
    const int presses = static_cast<int>(std::clamp(whole, static_cast<double>(-maxPressesPerChange),
                                                    static_cast<double>(maxPressesPerChange)));
    // What is left below one press carries over; what lies beyond the presses posted is dropped.
    fallback.acc = std::isfinite(acc) ? std::fmod(acc, pointsPerPress) : 0;
    if (presses == 0) return;
    fallback.netSteps = std::clamp(fallback.netSteps + presses, -maxNetSteps, maxNetSteps);
    e->keyCombo(presses > 0 ? "right" : "left", std::abs(presses));
}

void MediaScrubber::endMediaScrub(const Engine& e, bool cancelled) {
    if (!scrubSession_) return;
    if (auto* preparing = std::get_if<ScrubPreparing>(&scrubSession_->mode)) {
        if (!cancelled && !preparing->pendingDeltas.empty()) {
            preparing->pendingEndCancel = false;
            return;
        }
        const Point saved = scrubSession_->savedCursorPos;
        ++scrubGeneration_;
        if (scrubWatchdog_) scrubWatchdog_->cancel();
        scrubWatchdog_.reset();
        scrubSession_.reset();
        moveCursorTo(e, saved);
        return;
    }
    const uint64_t g = ++scrubGeneration_;
    if (scrubWatchdog_) scrubWatchdog_->cancel();
    scrubWatchdog_.reset();
    const MediaScrubSession session = std::move(*scrubSession_);
    scrubSession_.reset();

    if (const auto* drag = std::get_if<ScrubDirectDrag>(&session.mode)) {
        const Point p = clamp(e, {cancelled ? drag->startX : drag->currentX, drag->barY});
        const int64_t number = drag->mouseEventNum;
        const Rect bar = drag->barRect;
        const Point saved = session.savedCursorPos;
        if (cancelled && std::abs(drag->currentX - drag->startX) >= 1) {
            scrubCancelPending_ = true;
            postMouse(e, EventType::leftMouseDragged, p, number, 1);
            after(e, 18, [this, g, p, number, bar, saved](const Engine& m) {
                releaseThumb(m, g, p, number, bar, saved);
            });
        } else {
            releaseThumb(e, g, p, number, bar, saved);
        }
        return;
    }
    const auto& fallback = std::get<ScrubSmartSeekFallback>(session.mode);
    if (cancelled && fallback.netSteps != 0) {
        e->keyCombo(fallback.netSteps > 0 ? "left" : "right",
                    std::min(std::abs(fallback.netSteps), maxUndoPresses));
    }
}

void MediaScrubber::releaseThumb(const Engine& e, uint64_t g, Point p, int64_t eventNumber, Rect bar,
                                 Point saved) {
    if (scrubGeneration_ != g) return;
    scrubCancelPending_ = false;
    if (!leftHeld_) return;
    postMouse(e, EventType::leftMouseUp, p, eventNumber, 1);
    leftHeld_ = false;
    lastScrubHUDWakeNs_ = nowNs(e);
    // The user's own pointer moves change the engine's idea of where the pointer is.
    const Point userPointer = e->lastCursorPosition();
    after(e, 42, [this, g, userPointer, bar, saved](const Engine& m) {
        scrubRestoreCursor(m, g, userPointer, bar, saved);
    });
}

void MediaScrubber::startSmartSeekFallback(const Engine& e, bool restoreCursor) {
    if (!scrubSession_) return;
    ScrubPreparing queued;
    if (auto* preparing = std::get_if<ScrubPreparing>(&scrubSession_->mode)) queued = std::move(*preparing);
    const Point saved = scrubSession_->savedCursorPos;
    if (restoreCursor) moveCursorTo(e, saved);
    const Completion callback = scrubSession_->report;
    scrubSession_ = MediaScrubSession{ScrubSmartSeekFallback{}, saved, 0, -1.0f, callback};
    armScrubWatchdog(e);
    report(callback, true, false, -1.0f);
    for (const auto& [dx, pr] : queued.pendingDeltas) updateMediaScrub(e, callback, dx, pr);
    if (queued.pendingEndCancel) endMediaScrub(e, *queued.pendingEndCancel);
}

void MediaScrubber::armScrubWatchdog(const Engine& e) {
    // Every changed phase moves the deadline; the one scheduled check looks again when it comes due
    // early, so a busy drag does not reschedule on every step.
    scrubWatchdogDeadlineNs_ = nowNs(e) + static_cast<uint64_t>(watchdogMs * 1e6);
    if (!scrubWatchdog_) scheduleWatchdogCheck(e, watchdogMs);
}

void MediaScrubber::scheduleWatchdogCheck(const Engine& e, double ms) {
    scrubWatchdog_ = after(e, ms, [this](const Engine& m) {
        scrubWatchdog_.reset();
        const uint64_t now = nowNs(m);
        if (now < scrubWatchdogDeadlineNs_)
            return scheduleWatchdogCheck(m, (scrubWatchdogDeadlineNs_ - now) / 1e6);
        endMediaScrub(m, false);
    });
}

void MediaScrubber::glideCursor(const Engine& e, int steps, int intervalMs, uint64_t g, Point target,
                                std::function<void()> then) {
    const Point end = clamp(e, target);
    const Point start = clamp(e, {end.x - 16, end.y});
    const int n = steps >= 3 ? steps : 2;
    const double k = std::round((end.x - start.x) / n);
    const int64_t delta = k >= 2 ? static_cast<int64_t>(k) : 1;
    glideStep(e, 0, n, intervalMs, g, start, end, delta, std::move(then));
}

void MediaScrubber::glideStep(const Engine& e, int i, int n, int intervalMs, uint64_t g, Point from, Point to,
                              int64_t delta, std::function<void()> then) {
    if (scrubGeneration_ != g) return;
    const double x = from.x + (to.x - from.x) * i / n;
    postMouse(e, EventType::mouseMoved, clamp(e, {x, to.y}), 0, 0, i == 0 ? 0 : delta);
    if (i == n) {
        lastPostedPos_ = to;
        return then();
    }
    after(e, intervalMs,
          [this, i, n, intervalMs, g, from, to, delta, then = std::move(then)](const Engine& m) {
              glideStep(m, i + 1, n, intervalMs, g, from, to, delta, then);
          });
}

bool MediaScrubber::isScrubHUDAwake(int32_t pid, uint64_t atNs) const {
    return pid > 0 && pid == lastScrubHUDPID_ && atNs >= lastScrubHUDWakeNs_ &&
           atNs - lastScrubHUDWakeNs_ < hudAwakeNs;
}

void MediaScrubber::scrubRestoreCursor(const Engine& e, uint64_t g, Point userPointer, Rect bar,
                                       Point saved) {
    if (scrubGeneration_ != g || leftHeld_) return;
    if (!(e->lastCursorPosition() == userPointer)) return;
    Point target = saved;
    const Rect grown{bar.x - 16, bar.y - 28, bar.width + 32, bar.height + 56};
    if (grown.contains(saved)) target.y = std::max(bar.minY() - 56, 40.0);
    moveCursorTo(e, target);
}

// ---- Quick flick ----

void MediaScrubber::quickTimeFlick(bool forward, Completion progress) {
    const Engine e = engine_.snapshot().lock();
    if (!e) return;
    const uint64_t now = nowNs(e);
    const Point saved = e->currentCursorPosition(now, true);
    const int32_t pid = frontPID(e);
    const bool trusted = deps_.scene && deps_.scene->isTrusted();
    if (pid <= 0 || pid == InjectionEngine::ownPID() || !trusted)
        return e->keyCombo(forward ? "right" : "left", 1);
    const uint64_t g = ++scrubGeneration_;
    onAXLane(e, [this, g, forward, pid, now, saved, progress](const Engine& ax) {
        std::optional<TimelineTarget> target;
        if (const std::optional<MediaWindow> window = deps_.scene->mediaWindow(pid)) {
            target =
                findTimeline(*deps_.scene->accessibility(), window->window, flickLookupBudget, window->frame);
            if (target && !target->progress) target.reset();
        }
        onMouseLane(ax, [this, g, forward, pid, now, saved, target, progress](const Engine& m) {
            if (scrubGeneration_ == g) quickFlickContinue(m, g, forward, pid, now, saved, target, progress);
        });
    });
}

void MediaScrubber::quickFlickContinue(const Engine& e, uint64_t g, bool forward, int32_t pid,
                                       uint64_t nowNsAt, Point saved, std::optional<TimelineTarget> target,
                                       Completion callback) {
    if (!target) return e->keyCombo(forward ? "right" : "left", 1);
    double step = 0.08;
    if (target->valueSpan > 1) {
        const double units = target->valueSpan >= 30 ? 5 : std::max(0.12 * target->valueSpan, 2.0);
        step = units / target->valueSpan;
    }
    const double newProgress = std::clamp(*target->progress + (forward ? step : -step), 0.0, 1.0);
    const Rect bar = target->frame;
    const double x =
        bar.minX() + target->thumbInset + std::max(bar.width - 2 * target->thumbInset, 1.0) * newProgress;
    const Point t = clamp(e, {x, bar.center().y});
    const bool woken = isScrubHUDAwake(pid, nowNsAt);
    glideCursor(e, woken ? 2 : 4, 9, g, t, [this, e, g, pid, t, bar, saved, newProgress, woken, callback] {
        if (scrubGeneration_ != g) return;
        after(e, woken ? 20 : 105, [this, g, pid, t, bar, saved, newProgress, callback](const Engine& m) {
            if (scrubGeneration_ != g) return;
            const int64_t n = takeEventNumber();
            postMouse(m, EventType::leftMouseDown, t, n, 1);
            after(m, 18, [this, g, pid, t, n, bar, saved, newProgress, callback](const Engine& m2) {
                // The press is always released, whatever began meanwhile.
                postMouse(m2, EventType::leftMouseUp, t, n, 1);
                lastScrubHUDWakeNs_ = nowNs(m2);
                lastScrubHUDPID_ = pid;
                report(callback, true, true, static_cast<float>(newProgress));
                if (scrubGeneration_ != g) return;
                const Point userPointer = m2->lastCursorPosition();
                after(m2, 24, [this, g, userPointer, bar, saved](const Engine& m3) {
                    scrubRestoreCursor(m3, g, userPointer, bar, saved);
                });
            });
        });
    });
}

}  // namespace tavlin
