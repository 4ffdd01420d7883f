// Input control and screen capture come with the session here: where the X display or its XTest
// extension is missing, every place that says so (the Connect banner and pill, the tray tooltip, the
// panel's notice, the Privacy rows, the onboarding's first step and its screen-capture tile) says
// what it takes, in English and in Chinese, and offers no step that does not exist here.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <functional>

#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/status_appearance.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/pages/connect_page.h"
#include "TavlinMac/ui/pages/privacy_page.h"
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"
#include "TavlinMac/ui/state/sensitive_activity_log.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

// What a place shows: its texts, and of those the ones on buttons.
struct Shown {
    std::vector<std::string> texts;
    std::vector<std::string> buttons;
    void add(const QString& text) {
        if (!text.isEmpty()) texts.push_back(text.toStdString());
    }
    std::string joined() const {
        std::string all;
        for (const auto& text : texts) all += text + "\n";
        return all;
    }
};

// Every label, badge and button text `widget` shows, with the tooltips set on them.
Shown shownIn(QWidget* widget) {
    Shown shown;
    for (QLabel* label : widget->findChildren<QLabel*>())
        if (label->isVisibleTo(widget)) shown.add(label->text());
    // The badge has no meta-object of its own, so it is told apart by its C++ type.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        auto* badge = dynamic_cast<TLPillBadge*>(child);
        if (!badge || !badge->isVisibleTo(widget)) continue;
        shown.add(badge->text());
        shown.add(badge->toolTip());
    }
    for (QAbstractButton* button : widget->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(widget) || button->text().isEmpty()) continue;
        shown.add(button->text());
        shown.buttons.push_back(button->text().toStdString());
    }
    return shown;
}

bool hasChinese(const std::string& text) {
    for (const QChar c : QString::fromStdString(text)) {
        const char16_t u = c.unicode();
        if ((u >= 0x3000 && u <= 0x9fff) || (u >= 0xff00 && u <= 0xffef)) return true;
    }
    return false;
}

// The sessions whose facts are missing: no X display at all (neither input nor screen), or a
// display without XTest (no input, the screen readable).
struct Session {
    const char* name;
    bool input;
    bool screen;
};
const Session sessions[] = {{"no X display", false, false}, {"no XTest", false, true}};

struct Language {
    AppLanguage language;
    // Words of a place or step that does not exist here.
    std::vector<std::string> forbidden;
    // The remedy, every part of which a full sentence names.
    std::vector<std::string> remedy;
};

const Language languages[] = {
    {AppLanguage::en,
     {"System Settings", "Settings pane", "Accessibility", "Screen Recording", "permission", "Mac", "Restart",
      "restart", "Waiting", "Allow"},
     {"X11 (Xorg)", "XTest", "og in", "start Tavlin again"}},
    {AppLanguage::zhHans,
     {"系统设置", "辅助功能", "屏幕录制", "授权", "Mac", "重启", "等待", "允许"},
     {"X11（Xorg）", "XTest", "登录", "重新启动塔林触控板"}},
};

struct SessionRig {
    explicit SessionRig(const Session& session) {
        rig.permissions->trusted = session.input;
        rig.permissions->screenRecording = session.screen;
        rig.make();
        rig.coordinator->refreshSystemStatus();
        rig.startAndSucceed();
    }
    CoordinatorRig rig;
};

// One place: what it shows in a session, and whether it says the whole remedy (a short mark such as
// the pill leaves that to the banner beside it).
struct Place {
    const char* name;
    std::function<Shown(CoordinatorRig&, const Session&)> read;
    bool namesRemedy;
    // Only where screen capture is missing.
    bool screenOnly = false;
};

const Place places[] = {
    {"connect banner",
     [](CoordinatorRig& rig, const Session&) {
         ConnectPageView page(
             *rig.coordinator, [] {}, std::nullopt, nullptr);
         EXPECT_FALSE(page.permissionBanner()->isHidden());
         return shownIn(page.permissionBanner());
     },
     true},
    {"connect pill",
     [](CoordinatorRig& rig, const Session&) {
         ConnectPageView page(
             *rig.coordinator, [] {}, std::nullopt, nullptr);
         Shown shown;
         shown.add(page.pillLabel()->text());
         EXPECT_TRUE(shown.joined().find("X11") != std::string::npos) << shown.joined();
         return shown;
     },
     false},
    {"tray tooltip",
     [](CoordinatorRig& rig, const Session&) {
         StatusAppearanceInput in;
         in.hasCoordinator = true;
         in.axTrusted = rig.coordinator->state().axTrusted();
         in.isRunning = rig.coordinator->state().isRunning();
         Shown shown;
         shown.add(
             QString::fromStdString(LocalizationStore::shared().localized(statusAppearance(in).tooltipKey)));
         return shown;
     },
     true},
    {"panel notice",
     [](CoordinatorRig& rig, const Session&) {
         MenuBarPanelView panel(*rig.coordinator, {}, {});
         EXPECT_FALSE(panel.permissionNotice()->isHidden());
         // The notice's sentence; its button is shared with the camera row and named for both.
         auto* notice = static_cast<TLNotice*>(panel.permissionNotice());
         Shown shown;
         shown.add(notice->titleLabel()->text());
         shown.add(notice->messageLabel()->text());
         return shown;
     },
     true},
    {"privacy input row",
     [](CoordinatorRig& rig, const Session&) {
         PrivacyPageView page(*rig.coordinator, std::make_shared<SensitiveActivityLog>(*rig.coordinator),
                              std::nullopt);
         Shown shown = shownIn(page.trailing(PermissionRow::accessibility));
         shown.add(page.description(PermissionRow::accessibility)->text());
         return shown;
     },
     true},
    {"privacy screen row",
     [](CoordinatorRig& rig, const Session&) {
         PrivacyPageView page(*rig.coordinator, std::make_shared<SensitiveActivityLog>(*rig.coordinator),
                              std::nullopt);
         Shown shown = shownIn(page.trailing(PermissionRow::screenRecording));
         shown.add(page.description(PermissionRow::screenRecording)->text());
         return shown;
     },
     true, true},
    {"onboarding permission step",
     [](CoordinatorRig& rig, const Session&) {
         OnboardingView view(*rig.coordinator, {});
         EXPECT_EQ(view.step(), OnboardingView::Step::permission);
         view.setAttribute(Qt::WA_DontShowOnScreen);
         view.show();
         QWidget* step = view.sessionMark()->parentWidget();
         Shown shown = shownIn(step);
         // Nothing to wait for and nothing to open: the one way on is Skip.
         EXPECT_EQ(shown.buttons, std::vector<std::string>{text("onboarding.permission.skip")});
         EXPECT_EQ(view.statusText().toStdString(), text("onboarding.status.unavailable"));
         return shown;
     },
     true},
    {"onboarding screen tile",
     [](CoordinatorRig& rig, const Session&) {
         OnboardingView::Options options;
         options.previewStepOverride = OnboardingView::Step::done;
         OnboardingView view(*rig.coordinator, options);
         QWidget* tile = view.tileControl(2)->parentWidget();
         Shown shown = shownIn(tile);
         EXPECT_TRUE(shown.buttons.empty()) << "a restart in the same session mends nothing";
         EXPECT_EQ(shown.joined().find(text("onboarding.done.screenshot_speaker_sub")), std::string::npos)
             << "claims screen capture works";
         return shown;
     },
     true, true},
};

TEST(SessionRequirementTexts, EveryPlaceSaysWhatTheSessionNeedsInBothLanguages) {
    for (const Language& language : languages) {
        LanguageOverride showing(language.language);
        for (const Session& session : sessions) {
            for (const Place& place : places) {
                if (place.screenOnly && session.screen) continue;
                SessionRig r(session);
                const Shown shown = place.read(r.rig, session);
                const std::string all = shown.joined();
                SCOPED_TRACE(std::string(place.name) + ", " + session.name + ", " +
                             (language.language == AppLanguage::en ? "en" : "zh") + ":\n" + all);
                ASSERT_FALSE(shown.texts.empty());
                EXPECT_FALSE(language.language == AppLanguage::en && hasChinese(all));
                for (const auto& word : language.forbidden)
                    EXPECT_EQ(all.find(word), std::string::npos) << word;
                if (!place.namesRemedy) continue;
                for (const auto& part : language.remedy) {
                    // Reading the screen takes the X11 session alone: its places name no XTest.
                    if (place.screenOnly && part == "XTest")
                        EXPECT_EQ(all.find(part), std::string::npos) << part;
                    else
                        EXPECT_NE(all.find(part), std::string::npos) << part;
                }
            }
        }
    }
}

// Where the session can be controlled, the same places say so without a word of the remedy.
TEST(SessionRequirementTexts, AControllableSessionShowsNoRemedy) {
    English en;
    SessionRig r({"X11 with XTest", true, true});
    ConnectPageView connect(
        *r.rig.coordinator, [] {}, std::nullopt, nullptr);
    EXPECT_TRUE(connect.permissionBanner()->isHidden());
    PrivacyPageView privacy(*r.rig.coordinator, std::make_shared<SensitiveActivityLog>(*r.rig.coordinator),
                            std::nullopt);
    for (PermissionRow row : {PermissionRow::accessibility, PermissionRow::screenRecording}) {
        const Shown shown = shownIn(privacy.trailing(row));
        EXPECT_EQ(shown.texts, std::vector<std::string>{text("settings.permissions.granted")});
        EXPECT_TRUE(shown.buttons.empty());
        EXPECT_EQ(privacy.description(row)->text().toStdString().find("X11"), std::string::npos);
    }
    OnboardingView::Options options;
    options.previewStepOverride = OnboardingView::Step::done;
    OnboardingView view(*r.rig.coordinator, options);
    const Shown tile = shownIn(view.tileControl(2)->parentWidget());
    EXPECT_NE(tile.joined().find(text("onboarding.done.screenshot_speaker_sub")), std::string::npos);
    EXPECT_NE(tile.joined().find(text("settings.permissions.granted")), std::string::npos);
}

// The permission step's picture is the input-control mark, in the warning colour while the session
// cannot be controlled and green once it can; no window of settings is drawn.
TEST(SessionRequirementTexts, ThePermissionStepDrawsItsMarkInTheSessionsColour) {
    English en;
    for (bool granted : {false, true}) {
        SessionRig r({"preview", false, false});
        OnboardingView::Options options;
        options.previewGrantedOverride = granted;
        OnboardingView view(*r.rig.coordinator, options);
        view.setAttribute(Qt::WA_DontShowOnScreen);
        view.resize(840, 560);
        view.show();
        QApplication::processEvents();
        const QImage mark = view.sessionMark()->grab().toImage();
        const QColor tint = granted ? TLColor::success() : TLColor::warning();
        int tinted = 0;
        for (int y = 0; y < mark.height(); ++y)
            for (int x = 0; x < mark.width(); ++x) {
                const QColor c = mark.pixelColor(x, y);
                if (std::abs(c.red() - tint.red()) < 12 && std::abs(c.green() - tint.green()) < 12 &&
                    std::abs(c.blue() - tint.blue()) < 12)
                    ++tinted;
            }
        EXPECT_GT(tinted, 40) << "granted " << granted;
        EXPECT_EQ(view.statusText().toStdString(),
                  text(granted ? "onboarding.status.granted" : "onboarding.status.unavailable"));
    }
}

}  // namespace
}  // namespace tavlin
