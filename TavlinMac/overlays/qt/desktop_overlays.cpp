#include "TavlinMac/overlays/qt/desktop_overlays.h"

#include "TavlinMac/overlays/presentation_document_finder.h"
#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"

namespace tavlin {

namespace {

// Whether the displays report a compositing manager now.
std::function<bool()> compositingOf(const std::shared_ptr<Displays>& displays) {
    return [weak = std::weak_ptr<Displays>(displays)] {
        auto d = weak.lock();
        return d && d->compositing();
    };
}

// Raises the surface again whenever another window may have come above it.
template <class Surface>
void keepOnTop(const DesktopOverlayDependencies& dependencies, const std::shared_ptr<Surface>& surface) {
    if (!dependencies.workspace) return;
    dependencies.workspace->addStackingObserver([weak = std::weak_ptr<Surface>(surface)] {
        if (auto s = weak.lock()) s->raise();
    });
}

}  // namespace

std::shared_ptr<PrivacyShieldOverlay> makePrivacyShield(const DesktopOverlayDependencies& dependencies) {
    PrivacyShield::Dependencies shield;
    shield.audio = dependencies.audio;
    auto surface = std::make_shared<QtShieldSurface>(compositingOf(dependencies.displays));
    keepOnTop(dependencies, surface);
    shield.surface = surface;
    shield.keys = dependencies.keys;
    shield.displays = dependencies.displays;
    shield.mainActor = dependencies.mainActor;
    return PrivacyShield::create(std::move(shield));
}

std::shared_ptr<PresenterSpotlightOverlay> makePresenterSpotlight(const DesktopOverlayDependencies& dependencies) {
    auto surface = std::make_shared<QtSpotlightSurface>(compositingOf(dependencies.displays));
    keepOnTop(dependencies, surface);
    return std::make_shared<PresenterSpotlight>(surface, dependencies.mainActor);
}

std::shared_ptr<StagePresenter> makeStagePresenter(const DesktopOverlayDependencies& dependencies,
                                                   std::shared_ptr<WindowSystem> windows,
                                                   std::shared_ptr<Accessibility> accessibility,
                                                   std::shared_ptr<PresenterSpotlightOverlay> spotlight) {
    StagePresenter::Dependencies presenter;
    presenter.windows = std::move(windows);
    presenter.displays = dependencies.displays;
    presenter.accessibility = std::move(accessibility);
    presenter.spotlight = std::move(spotlight);
    presenter.mainActor = dependencies.mainActor;
    presenter.findDocument = [finder = std::make_shared<PresentationDocumentFinder>()](
                                 int32_t pid, const std::string& title) { return finder->find(pid, title); };
    return StagePresenter::create(std::move(presenter));
}

}  // namespace tavlin
