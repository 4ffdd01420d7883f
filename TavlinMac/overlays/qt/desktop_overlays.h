#pragma once

#include <memory>

#include "TavlinMac/services/presenter_spotlight_overlay.h"
#include "TavlinMac/overlays/stage_presenter.h"
#include "TavlinMac/services/privacy_shield_overlay.h"
#include "TavlinMac/services/system_audio_power_service.h"
#include "base/main_actor.h"
#include "platform/displays.h"
#include "platform/global_key_monitor.h"
#include "platform/workspace.h"

namespace tavlin {

// What the desktop's overlays are made of.
struct DesktopOverlayDependencies {
    std::shared_ptr<SystemAudioPowerService> audio;
    std::shared_ptr<GlobalKeyMonitor> keys;
    std::shared_ptr<Displays> displays;
    std::shared_ptr<MainActor> mainActor;
    // Tells when another window may have come above the overlays; none: they are raised only when shown.
    std::shared_ptr<Workspace> workspace;
};

// The privacy shield with its Qt panels. Main thread.
std::shared_ptr<PrivacyShieldOverlay> makePrivacyShield(const DesktopOverlayDependencies& dependencies);

// The presenter's spotlight and laser with its Qt window. Main thread.
std::shared_ptr<PresenterSpotlightOverlay> makePresenterSpotlight(const DesktopOverlayDependencies& dependencies);

// The presenter over the desktop's windows, with its guess of the file a program shows.
std::shared_ptr<StagePresenter> makeStagePresenter(const DesktopOverlayDependencies& dependencies,
                                                   std::shared_ptr<WindowSystem> windows,
                                                   std::shared_ptr<Accessibility> accessibility,
                                                   std::shared_ptr<PresenterSpotlightOverlay> spotlight);

}  // namespace tavlin
