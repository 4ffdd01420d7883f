#include "TavlinMac/overlays/stage_presenter.h"

#include <QString>
#include <QUrl>
#include <algorithm>
#include <array>
#include <chrono>
#include <string_view>
#include <vector>

#include "TavlinMac/injection/keyboard_actions.h"
#include "TavlinMac/overlays/presentation_notes_reader.h"
#include "base/strings.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

uint16_t wireNumber(int64_t value) { return static_cast<uint16_t>(std::clamp<int64_t>(value, 0, 65535)); }

std::chrono::steady_clock::duration seconds(double s) {
    return std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(s));
}

// The path of a file URL; none for anything else.
std::optional<std::filesystem::path> filePathOf(const std::string& document) {
    const QUrl url(QString::fromStdString(document));
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    return std::filesystem::path(url.toLocalFile().toStdString());
}

constexpr std::array slideshowTitleWords = {std::string_view("slide show"), std::string_view("幻灯片放映"),
                                            std::string_view("播放"), std::string_view("presenter")};

}  // namespace

std::shared_ptr<StagePresenter> StagePresenter::create(Dependencies dependencies) {
    return std::shared_ptr<StagePresenter>(new StagePresenter(std::move(dependencies)));
}

StagePresenter::StagePresenter(Dependencies dependencies)
    : d_(std::move(dependencies)),
      probeQueue_(std::make_unique<SerialQueue>("com.tavlin.presenter.probe", d_.clock)) {}

StagePresenter::~StagePresenter() {
    probeQueue_->sync([this] { stopPolling(); });
}

void StagePresenter::drain() {
    probeQueue_->sync([] {});
}

void StagePresenter::setOnStateChange(StateChange callback) {
    state_.withLock([&](State& s) { s.onStateChange = std::move(callback); });
}

void StagePresenter::setEnabled(bool enabled) {
    state_.withLock([&](State& s) { s.enabled = enabled; });
    if (!enabled) deactivate();
}

void StagePresenter::frontApplicationChanged(const FrontAppSnapshot& app) {
    const bool presentation = KeyboardActions::isPresentationApp(app.bundleID, app.name, app.windowTitle);
    const bool enabled = state_.withLock([](const State& s) { return s.enabled; });
    if (!enabled) return;
    std::weak_ptr<StagePresenter> weak = weak_from_this();
    if (presentation) {
        state_.withLock([&](State& s) {
            s.pid = app.pid;
            s.bundleID = app.bundleID;
            s.appName = app.name;
            s.windowTitle = app.windowTitle;
        });
        probeQueue_->async([weak] {
            if (auto self = weak.lock()) {
                self->evaluate();
                self->startPolling();
            }
        });
        return;
    }
    probeQueue_->async([weak] {
        if (auto self = weak.lock()) self->stopPolling();
    });
    deactivate();
}

PresenterNotesResponse StagePresenter::notesSnapshot() {
    return state_.withLock([](const State& s) {
        PresenterNotesResponse response;
        response.ok = true;
        response.active = s.active;
        response.appName = s.appName;
        response.slideIndex = s.slideIndex;
        response.slideTotal = s.slideTotal;
        response.notes = s.notes;
        response.mode = s.mode;
        return response;
    });
}

void StagePresenter::stepSlide(int delta) {
    StateChange notify;
    uint16_t index = 0;
    uint16_t total = 0;
    state_.withLock([&](State& s) {
        if (!s.active) return;
        int64_t n = s.slideIndex + delta;
        if (n < 2) n = 1;
        if (s.slideTotal > 0 && n >= s.slideTotal) n = s.slideTotal;
        s.slideIndex = n;
        // The cached notes belong to the file this slideshow shows, or to nobody.
        if (s.cache && !s.currentDocument.empty() && s.cache->path == s.currentDocument) {
            if (auto it = s.cache->notes.find(static_cast<int>(n)); it != s.cache->notes.end()) s.notes = it->second;
        }
        notify = s.onStateChange;
        index = wireNumber(n);
        total = wireNumber(s.slideTotal);
    });
    if (notify) notify(true, index, total);
    std::weak_ptr<StagePresenter> weak = weak_from_this();
    probeQueue_->asyncAfter(seconds(notesRefreshDelay), [weak] {
        if (auto self = weak.lock()) self->refreshNotes();
    });
}

void StagePresenter::evaluate() {
    const auto [pid, bundleID, enabled] =
        state_.withLock([](const State& s) { return std::tuple(s.pid, s.bundleID, s.enabled); });
    if (pid <= 0 || !enabled) {
        deactivate();
        return;
    }
    const bool running = slideshowRunning(pid, bundleID);
    const bool wasActive = state_.withLock([&](State& s) {
        const bool was = s.active;
        if (running && !was) {
            s.active = true;
            s.slideIndex = 1;
        }
        return was;
    });
    if (!running) {
        if (wasActive) deactivate();
        return;
    }
    refreshNotes();
    if (wasActive) return;
    const auto [callback, index, total] = state_.withLock(
        [](const State& s) { return std::tuple(s.onStateChange, wireNumber(s.slideIndex), wireNumber(s.slideTotal)); });
    if (callback) callback(true, index, total);
}

bool StagePresenter::slideshowRunning(int32_t pid, const std::string& bundleID) {
    if (!d_.windows || !d_.displays) return false;
    const std::vector<WindowInfo> windows = d_.windows->windowList(true, true);
    if (windows.empty()) return false;
    std::vector<DisplayInfo> displays = d_.displays->activeDisplays();
    if (displays.size() > 8) displays.resize(8);
    if (displays.empty()) return false;
    for (const WindowInfo& window : windows) {
        if (window.pid != pid || window.frame.isEmpty() || window.layer < 0) continue;
        if (window.frame.width < 600 || window.frame.height < 400) continue;
        for (const DisplayInfo& display : displays) {
            const bool covers = window.frame.width >= 0.96 * display.bounds.width &&
                                window.frame.height >= 0.94 * display.bounds.height;
            if (!covers) continue;
            if (window.layer != 0) return true;
            const std::string title = lowercased(window.title);
            if (title.empty() || containsAny(title, slideshowTitleWords)) return true;
            if (accessibilitySaysSlideshow(pid, bundleID)) return true;
        }
    }
    return false;
}

std::optional<std::vector<AccessibilityElement>> StagePresenter::axWindows(int32_t pid) {
    Accessibility* ax = d_.accessibility.get();
    if (!ax || !ax->isTrusted()) return std::nullopt;
    const auto app = ax->applicationElement(pid);
    if (!app) return std::nullopt;
    auto windows = ax->attribute(*app, "AXWindows");
    auto* list = windows ? std::get_if<std::vector<AccessibilityElement>>(&*windows) : nullptr;
    if (!list) return std::nullopt;
    return std::move(*list);
}

bool StagePresenter::accessibilitySaysSlideshow(int32_t pid, const std::string& bundleID) {
    const auto list = axWindows(pid);
    if (!list) return false;
    Accessibility* ax = d_.accessibility.get();
    for (const AccessibilityElement& window : *list) {
        const auto fullScreenValue = ax->attribute(window, "AXFullScreen");
        const bool* fullScreen = fullScreenValue ? std::get_if<bool>(&*fullScreenValue) : nullptr;
        const std::string title = lowercased(ax->stringAttribute(window, "AXTitle").value_or(""));
        if (containsAny(title, std::array{std::string_view("slide show"), std::string_view("幻灯片放映"),
                                          std::string_view("presenter display")}))
            return true;
        if (fullScreen && *fullScreen && title.empty() && bundleID == "com.apple.Keynote") return true;
    }
    return false;
}

void StagePresenter::startPolling() {
    if (polling_) return;
    polling_ = true;
    schedulePoll();
}

void StagePresenter::schedulePoll() {
    std::weak_ptr<StagePresenter> weak = weak_from_this();
    pollTimer_ = probeQueue_->asyncAfter(seconds(pollSeconds), [weak] {
        auto self = weak.lock();
        if (!self || !self->polling_) return;
        self->evaluate();
        if (self->polling_) self->schedulePoll();
    });
}

void StagePresenter::stopPolling() {
    polling_ = false;
    pollTimer_.cancel();
}

void StagePresenter::deactivate() {
    if (d_.mainActor && d_.spotlight) {
        d_.mainActor->post([spotlight = d_.spotlight] { spotlight->hide(); });
    }
    const auto [wasActive, callback] = state_.withLock([](State& s) {
        const bool was = s.active;
        s.active = false;
        s.slideIndex = 1;
        s.slideTotal = 0;
        s.notes.clear();
        return std::pair(was, s.onStateChange);
    });
    if (wasActive && callback) callback(false, 0, 0);
}

void StagePresenter::refreshNotes() {
    const auto [pid, active, title] =
        state_.withLock([](const State& s) { return std::tuple(s.pid, s.active, s.windowTitle); });
    if (pid <= 0 || !active) return;
    std::optional<std::filesystem::path> document = documentFromAccessibility(pid);
    if (!document && d_.findDocument) document = d_.findDocument(pid, title);
    state_.withLock([&](State& s) { s.currentDocument = document.value_or(std::filesystem::path()); });
    if (document) loadPresentation(*document);
    if (auto text = notesFromWindows(pid)) {
        state_.withLock([&](State& s) {
            s.notes = std::move(*text);
            s.mode = "ax_live";
        });
        return;
    }
    state_.withLock([&](State& s) {
        if (s.cache && !s.currentDocument.empty() && s.cache->path == s.currentDocument) {
            const auto it = s.cache->notes.find(static_cast<int>(s.slideIndex));
            s.notes = it == s.cache->notes.end() ? std::string() : it->second;
            s.mode = "pptx";
        } else {
            // Notes of another file must not show for this slideshow.
            s.notes.clear();
            s.mode = "blind";
        }
    });
}

std::optional<std::filesystem::path> StagePresenter::documentFromAccessibility(int32_t pid) {
    const auto list = axWindows(pid);
    if (!list) return std::nullopt;
    Accessibility* ax = d_.accessibility.get();
    for (const AccessibilityElement& window : *list) {
        const auto documentText = ax->stringAttribute(window, "AXDocument");
        if (!documentText) continue;
        const auto path = filePathOf(*documentText);
        if (path && lowerCasedExtension(path->string()) == "pptx") return path;
    }
    return std::nullopt;
}

std::optional<std::string> StagePresenter::notesFromWindows(int32_t pid) {
    const auto list = axWindows(pid);
    if (!list) return std::nullopt;
    Accessibility* ax = d_.accessibility.get();
    for (const AccessibilityElement& window : *list) {
        const std::string title = lowercased(ax->stringAttribute(window, "AXTitle").value_or(""));
        if (!containsAny(title, std::array{std::string_view("presenter"), std::string_view("演讲者"),
                                           std::string_view("备注"), std::string_view("notes")}))
            continue;
        if (auto text = textIn(window, 0)) return text;
    }
    return std::nullopt;
}

std::optional<std::string> StagePresenter::textIn(AccessibilityElement element, int depth) {
    if (depth > 5) return std::nullopt;
    Accessibility& ax = *d_.accessibility;
    const std::string role = ax.stringAttribute(element, "AXRole").value_or("");
    if (role == "AXTextArea" || role == "AXStaticText") {
        if (const auto value = ax.stringAttribute(element, "AXValue")) {
            const std::string_view trimmed = trimmedText(*value);
            if (graphemeSpans(trimmed).size() >= 6) return std::string(trimmed);
        }
    }
    const auto children = ax.attribute(element, "AXChildren");
    const auto* list = children ? std::get_if<std::vector<AccessibilityElement>>(&*children) : nullptr;
    if (!list) return std::nullopt;
    const size_t count = std::min<size_t>(list->size(), 24);
    for (size_t i = 0; i < count; ++i) {
        if (auto text = textIn((*list)[i], depth + 1)) return text;
    }
    return std::nullopt;
}

void StagePresenter::loadPresentation(const std::filesystem::path& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(path, error);
    if (error) return;
    const auto modified = std::filesystem::last_write_time(path, error);
    if (error) return;
    const bool unchanged = state_.withLock([&](const State& s) {
        return s.cache && s.cache->path == path && s.cache->size == size && s.cache->modified == modified;
    });
    if (!unchanged) {
        const std::optional<PresentationNotes> parsed = PresentationNotesReader::read(path);
        if (!parsed) return;
        state_.withLock([&](State& s) {
            s.cache = CachedFile{path, size, modified, parsed->notes, parsed->highestSlide};
        });
    }
    state_.withLock([&](State& s) {
        if (s.cache->slideTotal > 0) s.slideTotal = s.cache->slideTotal;
    });
}

}  // namespace tavlin
