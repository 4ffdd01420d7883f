// Transitions on the coordinator rig's manual clock: a cross-fade draws both views part-way through
// and neither at the ends; the window's switch between the onboarding and the pages, the onboarding's
// steps, the Connect page's drawer and the panel's QR block; all of them immediate under reduced
// motion. The panel's busy indicators turn on the same clock.
#include "TavlinMac/ui/components/view_transitions.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPointer>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/components/tl_progress_indicator.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/pages/connect_page.h"
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"
#include "TavlinMac/ui/state/main_tab_selection.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "TavlinMac/ui/window/root_window_view.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

// Reduced motion as the test asks, put back afterwards.
struct Motion {
    explicit Motion(bool reduced) {
        MotionPreference::setProvider([reduced] { return reduced; });
    }
    ~Motion() { MotionPreference::setProvider({}); }
};

void showOffScreen(QWidget& widget, QSize size) {
    widget.setAttribute(Qt::WA_DontShowOnScreen);
    widget.resize(size);
    widget.show();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
}

bool partly(double opacity) {
    return opacity > 0.05 && opacity < 0.95;
}

QWidget* filled(QColor colour) {
    auto* widget = new QWidget;
    widget->setAutoFillBackground(true);
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, colour);
    widget->setPalette(palette);
    return widget;
}

// A stack of a red and a blue view, red shown.
struct StackRig {
    StackRig() {
        rig.make();
        stack = std::make_unique<TransitionStack>(rig.coordinator->mainActor(), rig.coordinator->clock());
        stack->addWidget(red);
        stack->addWidget(blue);
    }
    CoordinatorRig rig;
    std::unique_ptr<TransitionStack> stack;
    QWidget* red = filled(Qt::red);
    QWidget* blue = filled(Qt::blue);
};

TEST(TransitionStack, HalfwayBothViewsAreDrawnPartlyAndReducedMotionSwitchesAtOnce) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion motion(reduced);
        StackRig r;
        TransitionStack& stack = *r.stack;
        stack.setMotion(r.blue, ViewMotion{6, 0, 0.98, false});
        showOffScreen(stack, {200, 100});
        int done = 0;
        stack.switchTo(r.blue, 0.2, [&] { ++done; });
        EXPECT_EQ(stack.shownView(), r.blue);
        auto centre = [&stack] { return stack.grab().toImage().pixelColor(100, 50); };
        if (!reduced) {
            EXPECT_TRUE(stack.switching());
            r.rig.actor->advance(0.1);
            EXPECT_TRUE(partly(stack.opacityOf(r.red))) << stack.opacityOf(r.red);
            EXPECT_TRUE(partly(stack.opacityOf(r.blue))) << stack.opacityOf(r.blue);
            // Both show in the pixels: red fading under blue.
            const QColor halfway = centre();
            EXPECT_GT(halfway.red(), 40) << halfway.name().toStdString();
            EXPECT_GT(halfway.blue(), 40) << halfway.name().toStdString();
            EXPECT_EQ(done, 0);
            r.rig.actor->advance(0.12);
        }
        EXPECT_FALSE(stack.switching());
        EXPECT_EQ(done, 1);
        EXPECT_EQ(stack.currentWidget(), r.blue);
        EXPECT_TRUE(r.red->isHidden());
        EXPECT_EQ(stack.opacityOf(r.blue), 1);
        EXPECT_EQ(centre(), QColor(Qt::blue));
    }
}

TEST(TransitionStack, AHiddenStackSwitchesAtOnce) {
    Motion motion(false);
    StackRig r;
    r.stack->switchTo(r.blue, 0.2);
    EXPECT_FALSE(r.stack->switching());
    EXPECT_EQ(r.stack->currentWidget(), r.blue);
}

// The window's root, shown, on the onboarding: trusted, nothing paired, never completed.
struct RootRig {
    RootRig() {
        rig.make();
        root = std::make_unique<RootWindowView>(*rig.coordinator, MainTab::connect, std::nullopt);
        showOffScreen(*root, {840, 560});
    }
    CoordinatorRig rig;
    std::unique_ptr<RootWindowView> root;
};

TEST(RootWindowView, TheOnboardingAndThePagesCrossFade) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion motion(reduced);
        RootRig r;
        RootWindowView& root = *r.root;
        ASSERT_TRUE(root.showsOnboarding());
        // Finishing, asking again, and a tab request, each with its span.
        const struct {
            const char* what;
            std::function<void()> act;
            double seconds;
            bool toOnboarding;
        } steps[] = {
            {"finish", [&] { root.finishOnboarding(); }, RootWindowView::onboardingSeconds, false},
            {"ask again", [&] { root.showOnboarding(); }, RootWindowView::onboardingSeconds, true},
            {"tab request", [&] { MainTabSelection::shared().post(MainTab::devices); },
             RootWindowView::tabRequestSeconds, false},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            QPointer<QWidget> from = root.currentWidget();
            step.act();
            QPointer<QWidget> to = root.shownView();
            ASSERT_NE(from, to);
            EXPECT_EQ(root.showsOnboarding(), step.toOnboarding);
            if (reduced) {
                EXPECT_FALSE(root.switching());
                EXPECT_EQ(root.opacityOf(to), 1);
                continue;
            }
            r.rig.actor->advance(step.seconds / 2);
            ASSERT_TRUE(root.switching());
            EXPECT_TRUE(partly(root.opacityOf(from))) << root.opacityOf(from);
            EXPECT_TRUE(partly(root.opacityOf(to))) << root.opacityOf(to);
            EXPECT_FALSE(from->isHidden());
            EXPECT_FALSE(to->isHidden());
            r.rig.actor->advance(step.seconds / 2 + 0.02);
            EXPECT_FALSE(root.switching());
            EXPECT_EQ(root.currentWidget(), to);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            // A finished onboarding goes once it has faded out.
            if (!step.toOnboarding) {
                EXPECT_TRUE(from.isNull());
            }
        }
        EXPECT_EQ(root.mainView().selectedTab(), MainTab::devices);
    }
}

TEST(OnboardingView, StepsChangeWithAFadeOnTheClock) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion motion(reduced);
        English en;
        CoordinatorRig rig;
        rig.make();
        OnboardingView::Options options;
        options.step = OnboardingView::Step::pair;
        OnboardingView view(*rig.coordinator, std::move(options));
        showOffScreen(view, {840, 560});
        TransitionStack& steps = *view.stepStack();
        QWidget* pair = steps.currentWidget();
        view.pressPairSkip();
        EXPECT_EQ(view.step(), OnboardingView::Step::done);
        QWidget* done = steps.shownView();
        ASSERT_NE(pair, done);
        if (reduced) {
            EXPECT_FALSE(steps.switching());
            EXPECT_EQ(steps.currentWidget(), done);
            continue;
        }
        rig.actor->advance(OnboardingView::stepSeconds / 2);
        EXPECT_TRUE(partly(steps.opacityOf(pair)));
        EXPECT_TRUE(partly(steps.opacityOf(done)));
        rig.actor->advance(OnboardingView::stepSeconds / 2 + 0.02);
        EXPECT_FALSE(steps.switching());
        EXPECT_EQ(steps.currentWidget(), done);
        EXPECT_TRUE(pair->isHidden());
    }
}

TEST(ViewReveal, TheDrawerAndTheQRBlockOpenAndCloseOnTheClock) {
    for (bool reduced : {false, true}) {
        SCOPED_TRACE(reduced ? "reduced motion" : "motion");
        Motion motion(reduced);
        CoordinatorRig rig;
        rig.make();
        rig.startAndSucceed();
        rig.pairOnlineDevice("phone-1", "Phone");
        rig.coordinator->refreshDevices();
        ConnectPageView page(*rig.coordinator, [] {}, std::nullopt, nullptr);
        showOffScreen(page, {840, 900});
        ASSERT_EQ(page.section(), ConnectPageView::Section::connected);
        MenuBarPanelView panel(*rig.coordinator, {}, {});
        panel.setAttribute(Qt::WA_DeleteOnClose, false);
        panel.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);  // no pop-up's grab in a test
        showOffScreen(panel, {MenuBarPanelView::panelWidth, 700});

        const struct {
            const char* what;
            std::function<void()> toggle;
            QWidget* view;
            ViewReveal* reveal;
            double seconds;
        } reveals[] = {
            {"drawer", [&] { page.togglePairDrawer(); }, page.pairDrawer(), page.pairDrawerReveal(),
             ConnectPageView::drawerSeconds},
            {"QR block", [&] { panel.togglePairSection(); }, panel.qrBlock(), panel.qrReveal(),
             MenuBarPanelView::qrBlockSeconds},
        };
        for (const auto& reveal : reveals) {
            SCOPED_TRACE(reveal.what);
            ASSERT_TRUE(reveal.view->isHidden());
            for (bool opening : {true, false}) {
                reveal.toggle();
                EXPECT_EQ(reveal.reveal->shown(), opening);
                if (reduced) {
                    EXPECT_FALSE(reveal.reveal->transitioning());
                    EXPECT_EQ(reveal.view->isHidden(), !opening);
                    continue;
                }
                rig.actor->advance(reveal.seconds / 2);
                EXPECT_TRUE(partly(reveal.reveal->progress())) << reveal.reveal->progress();
                EXPECT_FALSE(reveal.view->isHidden());
                rig.actor->advance(reveal.seconds / 2 + 0.02);
                EXPECT_FALSE(reveal.reveal->transitioning());
                EXPECT_EQ(reveal.reveal->progress(), opening ? 1 : 0);
                EXPECT_EQ(reveal.view->isHidden(), !opening);
            }
        }
    }
}

TEST(MenuBarPanel, TheBusyIndicatorsTurnOnTheClock) {
    CoordinatorRig rig;
    rig.make();
    MenuBarPanelView panel(*rig.coordinator, {}, {});
    panel.setAttribute(Qt::WA_DeleteOnClose, false);
    panel.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);  // no pop-up's grab in a test
    showOffScreen(panel, {MenuBarPanelView::panelWidth, 700});
    EXPECT_TRUE(panel.micBusyIndicator()->isHidden());
    EXPECT_TRUE(panel.cameraBusyIndicator()->isHidden());
    // Installing the microphone's driver and enabling the camera keep both busy.
    panel.pressMicTile();
    panel.pressCameraButton();
    rig.actor->runPending();
    ASSERT_EQ(rig.mic->pending.size(), 1u);
    ASSERT_EQ(rig.camera->pending.size(), 1u);
    for (TLProgressIndicator* indicator : {panel.micBusyIndicator(), panel.cameraBusyIndicator()}) {
        ASSERT_FALSE(indicator->isHidden());
        EXPECT_TRUE(indicator->turning());
        const QImage before = indicator->grab().toImage();
        const int spoke = indicator->leadingSpoke();
        rig.actor->advance(TLProgressIndicator::period / 4);
        EXPECT_NE(indicator->leadingSpoke(), spoke);
        EXPECT_NE(indicator->grab().toImage(), before);
    }
    panel.hide();
    EXPECT_FALSE(panel.micBusyIndicator()->turning());
}

}  // namespace
}  // namespace tavlin
