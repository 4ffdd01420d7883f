// Without an X display (the offscreen start) the overlays cannot cover anything and say so.
#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>

#include "TavlinMac/overlays/presenter_spotlight.h"
#include "TavlinMac/overlays/privacy_shield.h"
#include "TavlinMac/overlays/qt/qt_shield_surface.h"
#include "TavlinMac/overlays/qt/qt_spotlight_surface.h"
#include "tests/overlays/overlay_fakes.h"
#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

TEST(OffscreenOverlays, TheShieldCannotCoverAndTheSpotlightDropsItsUpdates) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int argc = 1;
    char name[] = "overlays_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    auto clock = std::make_shared<ManualClock>();
    auto main = std::make_shared<ManualMainActor>(clock);
    auto shield = PrivacyShield::create({std::make_shared<RecordingSystemAudio>(),
                                         std::make_shared<QtShieldSurface>(nullptr), nullptr, nullptr, main, clock});
    EXPECT_FALSE(shield->canCover());

    auto surface = std::make_shared<QtSpotlightSurface>(nullptr);
    EXPECT_FALSE(surface->mainScreenFrame());
    auto spotlight = std::make_shared<PresenterSpotlight>(surface, main);
    spotlight->update(CVPresenterPointerMode::spotlight, 0.5f, 0.5f);
    main->runPending();
    EXPECT_FALSE(surface->shownFrame());
    EXPECT_EQ(QApplication::topLevelWidgets().size(), 0);
}

}  // namespace
}  // namespace tavlin
