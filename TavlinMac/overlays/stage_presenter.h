#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "TavlinMac/services/engine_hooks.h"
#include "TavlinMac/services/presenter_spotlight_overlay.h"
#include "TavlinMac/services/stage_presenter_service.h"
#include "base/guarded.h"
#include "base/main_actor.h"
#include "base/serial_queue.h"
#include "platform/accessibility.h"
#include "platform/displays.h"
#include "platform/window_system.h"

namespace tavlin {

// Notices a presentation program showing a slideshow, counts the slides the phone turns, keeps the
// current slide's speaker notes, and tells the phones when presenting starts and stops.
class StagePresenter final : public StagePresenterService,
                             public PresenterStepper,
                             public std::enable_shared_from_this<StagePresenter> {
  public:
    static constexpr double pollSeconds = 1.1;
    static constexpr double notesRefreshDelay = 0.16;

    struct Dependencies {
        std::shared_ptr<WindowSystem> windows;
        std::shared_ptr<Displays> displays;
        std::shared_ptr<Accessibility> accessibility;
        std::shared_ptr<PresenterSpotlightOverlay> spotlight;
        std::shared_ptr<MainActor> mainActor;
        std::shared_ptr<Clock> clock = Clock::system();
        // The presentation file a program shows when its windows do not say; none when not known.
        std::function<std::optional<std::filesystem::path>(int32_t pid, const std::string& windowTitle)>
            findDocument;
    };

    static std::shared_ptr<StagePresenter> create(Dependencies dependencies);
    ~StagePresenter() override;

    void setOnStateChange(StateChange callback) override;
    void setEnabled(bool enabled) override;
    void frontApplicationChanged(const FrontAppSnapshot& app) override;
    PresenterNotesResponse notesSnapshot() override;
    void stepSlide(int delta) override;

    // Waits until the work queued on the probe queue so far is done.
    void drain();

  private:
    struct CachedFile {
        std::filesystem::path path;
        uintmax_t size = 0;
        std::filesystem::file_time_type modified;
        std::map<int, std::string> notes;
        int slideTotal = 0;
    };
    struct State {
        bool enabled = true;
        bool active = false;
        std::string appName;
        std::string bundleID;
        std::string windowTitle;
        int32_t pid = 0;
        int64_t slideIndex = 1;
        int64_t slideTotal = 0;
        std::string notes;
        std::string mode = "blind";
        std::filesystem::path currentDocument;  // the file the running slideshow shows; empty: none known
        std::optional<CachedFile> cache;
        StateChange onStateChange;
    };

    explicit StagePresenter(Dependencies dependencies);
    void evaluate();
    bool slideshowRunning(int32_t pid, const std::string& bundleID);
    // The program's windows as accessibility lists them; none without trust or a readable list.
    std::optional<std::vector<AccessibilityElement>> axWindows(int32_t pid);
    bool accessibilitySaysSlideshow(int32_t pid, const std::string& bundleID);
    void startPolling();
    void stopPolling();
    void schedulePoll();
    void deactivate();
    void refreshNotes();
    std::optional<std::filesystem::path> documentFromAccessibility(int32_t pid);
    std::optional<std::string> notesFromWindows(int32_t pid);
    std::optional<std::string> textIn(AccessibilityElement element, int depth);
    void loadPresentation(const std::filesystem::path& path);

    Dependencies d_;
    Guarded<State> state_;
    std::unique_ptr<SerialQueue> probeQueue_;
    // Confined to the probe queue.
    bool polling_ = false;
    SerialQueue::Cancellable pollTimer_;
};

}  // namespace tavlin
