#include "TavlinMac/overlays/qt/desktop_overlays.h"

#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"

namespace tavlin {

std::shared_ptr<PrivacyShieldOverlay> makePrivacyShield(const DesktopOverlayDependencies& dependencies) {
    PrivacyShield::Dependencies shield;
    shield.audio = dependencies.audio;
    std::weak_ptr<Displays> displays = dependencies.displays;
    shield.surface = std::make_shared<QtShieldSurface>([displays] {
        auto d = displays.lock();
        return d && d->compositing();
    });
    shield.keys = dependencies.keys;
    shield.displays = dependencies.displays;
    shield.mainActor = dependencies.mainActor;
    return PrivacyShield::create(std::move(shield));
}

}  // namespace tavlin
