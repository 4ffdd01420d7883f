#include "TavlinMac/overlays/privacy_shield.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "tests/overlays/overlay_fakes.h"
#include "tests/support/fake_displays.h"
#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

struct ShieldRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> main = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<RecordingSystemAudio> audio = std::make_shared<RecordingSystemAudio>();
    std::shared_ptr<RecordingShieldSurface> surface = std::make_shared<RecordingShieldSurface>();
    std::shared_ptr<ScriptedKeyMonitor> keys = std::make_shared<ScriptedKeyMonitor>();
    std::shared_ptr<FakeDisplays> displays =
        std::make_shared<FakeDisplays>(std::vector<DisplayInfo>{{1, "A", {0, 0, 1440, 900}, true}});
    std::shared_ptr<PrivacyShield> shield = PrivacyShield::create({audio, surface, keys, displays, main, clock});

    void keyPress() {
        keys->press();
        main->runPending();
    }
};

double rampLevel(double v, int k) {
    const double start = 0.12 * v;
    const double rest = 1.0 - k / 12.0;
    return start + (v - start) * (1.0 - rest * rest);
}

TEST(PrivacyShield, MutesWhileUpAndRampsTheSavedVolumeBack) {
    ShieldRig rig;
    rig.shield->show(true);
    EXPECT_TRUE(rig.audio->state.isMuted);
    EXPECT_EQ(rig.surface->calls, (std::vector<std::string>{"build animated"}));
    rig.shield->hide();
    EXPECT_EQ(rig.surface->calls.back(), "fade out");
    rig.main->runPending();
    // The first level, then the unmute, then one step each 50 ms.
    ASSERT_EQ(rig.audio->levels.size(), 1u);
    EXPECT_DOUBLE_EQ(rig.audio->levels[0], 0.06);
    EXPECT_FALSE(rig.audio->state.isMuted);
    for (int k = 1; k <= 12; ++k) {
        rig.main->advance(0.05);
        ASSERT_EQ(rig.audio->levels.size(), static_cast<size_t>(k + 1));
        EXPECT_NEAR(rig.audio->levels[k], rampLevel(0.5, k), 1e-12) << "step " << k;
    }
    EXPECT_EQ(rig.audio->levels.back(), 0.5);  // step 12 writes the saved value exactly
    rig.main->advance(1);
    EXPECT_EQ(rig.audio->levels.size(), 13u);
}

TEST(PrivacyShield, ShowDuringTheRampStopsItAndSavesWhereItStood) {
    ShieldRig rig;
    rig.shield->show(true);
    rig.shield->hide();
    rig.main->runPending();
    rig.main->advance(0.05);
    rig.main->advance(0.05);
    const double reached = rig.audio->state.scalarVolume;
    rig.shield->show(true);
    rig.main->advance(1);
    EXPECT_EQ(rig.audio->levels.size(), 3u);
    EXPECT_TRUE(rig.audio->state.isMuted);
    rig.shield->hide();
    rig.main->advance(1);
    EXPECT_EQ(rig.audio->levels.back(), reached);
}

TEST(PrivacyShield, AShowBeforeTheRampFirstRunsChangesNothing) {
    ShieldRig rig;
    rig.shield->show(true);
    rig.shield->hide();
    rig.shield->show(false);
    rig.main->advance(1);
    EXPECT_TRUE(rig.audio->levels.empty());
    EXPECT_TRUE(rig.audio->state.isMuted);
}

TEST(PrivacyShield, AnAlreadyMutedOutputIsLeftAlone) {
    ShieldRig rig;
    rig.audio->state.isMuted = true;
    rig.shield->show(true);
    rig.shield->hide();
    rig.main->advance(1);
    EXPECT_TRUE(rig.audio->calls.empty());
    EXPECT_TRUE(rig.audio->levels.empty());
    EXPECT_TRUE(rig.audio->state.isMuted);
}

TEST(PrivacyShield, ALowSavedVolumeIsOnlyUnmuted) {
    for (double saved : {0.02, 0.0}) {
        ShieldRig rig;
        rig.audio->state = {static_cast<int>(saved * 100), saved, false};
        rig.shield->show(true);
        rig.shield->hide();
        rig.main->advance(1);
        EXPECT_TRUE(rig.audio->levels.empty()) << saved;
        EXPECT_EQ(rig.audio->calls, (std::vector<std::string>{"mute", "unmute"})) << saved;
    }
    ShieldRig rig;
    rig.audio->state = {3, 0.03, false};
    rig.shield->show(true);
    rig.shield->hide();
    rig.main->advance(1);
    EXPECT_EQ(rig.audio->levels.size(), 13u);
}

TEST(PrivacyShield, WithoutAReadableVolumeTheWayDownOnlyUnmutes) {
    ShieldRig rig;
    rig.audio->state = {-1, 0, false};
    rig.shield->show(true);
    rig.shield->hide();
    rig.main->advance(1);
    EXPECT_TRUE(rig.audio->levels.empty());
    EXPECT_FALSE(rig.audio->state.isMuted);
}

TEST(PrivacyShield, WithoutADeviceTheMuteKeyIsPressedOnceEachWay) {
    ShieldRig rig;
    rig.audio->hasDevice = false;
    rig.shield->show(true);
    EXPECT_EQ(rig.audio->calls, (std::vector<std::string>{"key 7x1"}));
    rig.shield->hide();
    rig.main->advance(1);
    EXPECT_EQ(rig.audio->calls, (std::vector<std::string>{"key 7x1", "key 7x1"}));
}

TEST(PrivacyShield, TwoPressesWithinTheWindowDismiss) {
    struct Case {
        double gap;
        bool dismissed;
    };
    for (const Case& c : {Case{0.65, true}, Case{0.66, false}, Case{0.1, true}}) {
        ShieldRig rig;
        rig.shield->show(false);
        rig.keyPress();
        rig.clock->advance(c.gap);
        rig.keyPress();
        EXPECT_EQ(!rig.shield->isActive(), c.dismissed) << c.gap;
        if (!c.dismissed) {
            EXPECT_EQ(rig.surface->calls.back(), "ack") << c.gap;
        }
    }
}

TEST(PrivacyShield, AClickThenAKeyPressDismiss) {
    ShieldRig rig;
    rig.shield->show(false);
    rig.surface->onPress();
    EXPECT_EQ(rig.surface->calls.back(), "ack");
    rig.clock->advance(0.3);
    rig.keyPress();
    EXPECT_FALSE(rig.shield->isActive());
    EXPECT_EQ(rig.surface->calls.back(), "fade out");
    // Down, the key monitor is gone and presses change nothing.
    EXPECT_FALSE(rig.keys->callback);
}

TEST(PrivacyShield, RaisingAgainForgetsAnEarlierPress) {
    ShieldRig rig;
    rig.shield->show(false);
    rig.keyPress();
    rig.shield->hide();
    rig.clock->advance(0.1);
    rig.shield->show(false);
    rig.keyPress();
    EXPECT_TRUE(rig.shield->isActive());
}

TEST(PrivacyShield, RepeatedShowAndHideWhileDownChangeNothing) {
    ShieldRig rig;
    rig.shield->hide();
    EXPECT_TRUE(rig.surface->calls.empty());
    rig.shield->show(false);
    rig.shield->show(true);
    EXPECT_EQ(rig.surface->calls.size(), 1u);
    EXPECT_FALSE(rig.audio->state.isMuted);
}

TEST(PrivacyShield, DisplayChangesRebuildWithoutFadeWhileUp) {
    ShieldRig rig;
    rig.displays->emitChange();
    rig.main->runPending();
    EXPECT_TRUE(rig.surface->calls.empty());
    rig.shield->show(false);
    rig.displays->emitChange();
    rig.main->runPending();
    EXPECT_EQ(rig.surface->calls, (std::vector<std::string>{"build animated", "build"}));
}

// What a phone's shield packets do: the state asked for last wins, one main-thread task carries it,
// and asking for the state the shield is in (or is being brought to) queues nothing.
TEST(PrivacyShield, PacketStatesAreCoalescedIntoOneTaskAndRepeatsAreIgnored) {
    struct Case {
        const char* name;
        // "on", "on+mute", "off": packets; "drain": the main thread runs; "dismiss": hide() on the main thread.
        std::vector<std::string> steps;
        std::vector<std::string> surface;
        uint64_t posts;
        bool up;
        bool muted;
    };
    const std::vector<Case> cases = {
        {"a burst ends in its last state", {"on+mute", "off", "on", "off", "on", "drain"}, {"build animated"}, 1, true,
         false},
        {"the first asking for a state brings its mute", {"on+mute", "on", "drain"}, {"build animated"}, 1, true, true},
        {"a burst back to the current state does nothing", {"on", "off", "drain"}, {}, 1, false, false},
        {"repeats of the current state queue nothing", {"off", "on", "drain", "on", "on+mute", "drain"},
         {"build animated"}, 1, true, false},
        {"a state asked for while the last is applied counts", {"on", "drain", "off", "on", "off", "drain"},
         {"build animated", "fade out"}, 2, false, false},
        {"a shield dismissed on the computer comes back on the next ask", {"on", "drain", "dismiss", "on", "drain"},
         {"build animated", "fade out", "build animated"}, 2, true, false},
    };
    for (const Case& c : cases) {
        ShieldRig rig;
        size_t peak = 0;
        for (const std::string& step : c.steps) {
            if (step == "drain") {
                rig.main->runPending();
            } else if (step == "dismiss") {
                rig.shield->hide();
            } else {
                rig.shield->requestState(step != "off", step == "on+mute");
            }
            peak = std::max(peak, rig.shield->pendingWork());
        }
        EXPECT_EQ(rig.surface->calls, c.surface) << c.name;
        EXPECT_EQ(rig.main->posts(), c.posts) << c.name;
        EXPECT_EQ(rig.shield->isActive(), c.up) << c.name;
        EXPECT_EQ(rig.audio->state.isMuted, c.muted) << c.name;
        EXPECT_LE(peak, 1u) << c.name;
        EXPECT_EQ(rig.shield->pendingWork(), 0u) << c.name;
    }
}

TEST(PrivacyShield, CoversOnlyWhereTheSurfaceCan) {
    ShieldRig rig;
    EXPECT_TRUE(rig.shield->canCover());
    rig.surface->coverable = false;
    EXPECT_FALSE(rig.shield->canCover());
}

}  // namespace
}  // namespace tavlin
