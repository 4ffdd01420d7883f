// The camera's setup guide on a fake camera and the manual clock: readiness, polling, the automatic
// close, reuse, the texts of both languages and the placement.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>

#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

struct GuideRig {
    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainActor> actor = std::make_shared<ManualMainActor>(clock);
    std::shared_ptr<FakeCameraBridge> camera = std::make_shared<FakeCameraBridge>();
    CameraExtensionSetupGuidePanel guide{actor, camera};

    bool visible() const { return guide.panel() && guide.panel()->isVisible(); }
    // The texts of the visible labels and buttons, in the widget tree's order.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> texts;
        for (auto* label : guide.panel()->findChildren<QLabel*>())
            if (label->isVisibleTo(guide.panel()) && !label->text().isEmpty())
                texts.push_back(label->text().toStdString());
        for (auto* button : guide.panel()->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(guide.panel())) texts.push_back(button->text().toStdString());
        return texts;
    }
    QAbstractButton* button(const QString& text) const {
        for (auto* button : guide.panel()->findChildren<QAbstractButton*>())
            if (button->text() == text && button->isVisibleTo(guide.panel())) return button;
        return nullptr;
    }
};

bool contains(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(CameraExtensionSetupGuidePanel, ACameraPresentAtShowIsReadyAndClosesAfterTheDelay) {
    GuideRig rig;
    rig.camera->devicePresent = true;
    rig.guide.show();
    ASSERT_TRUE(rig.visible());
    EXPECT_TRUE(rig.guide.isExtensionReady());
    const auto texts = rig.shownTexts();
    EXPECT_TRUE(contains(texts, "Tavlin Camera Ready"));
    EXPECT_TRUE(contains(texts, "Done"));
    EXPECT_FALSE(contains(texts, "Open Settings"));
    EXPECT_FALSE(contains(texts, "Turn On & Enter Password"));

    rig.actor->advance(1.5);
    EXPECT_TRUE(rig.visible());
    rig.actor->advance(0.2);
    EXPECT_FALSE(rig.visible());
    EXPECT_FALSE(rig.guide.isPolling());
    EXPECT_FALSE(rig.guide.isClosePending());
}

TEST(CameraExtensionSetupGuidePanel, ASecondShowReusesTheWindowAndArmsTheCloseAgain) {
    GuideRig rig;
    rig.camera->devicePresent = true;
    rig.guide.show();
    QWidget* first = rig.guide.panel();
    rig.actor->advance(1.0);
    rig.guide.show();
    EXPECT_EQ(rig.guide.panel(), first);
    // The first close was cancelled: 1.6 s from the second show, not the first.
    rig.actor->advance(1.0);
    EXPECT_TRUE(rig.visible());
    rig.actor->advance(0.7);
    EXPECT_FALSE(rig.visible());

    // Shown again while the camera is gone: waiting, no close pending.
    rig.camera->devicePresent = false;
    rig.guide.show();
    EXPECT_EQ(rig.guide.panel(), first);
    EXPECT_TRUE(rig.visible());
    EXPECT_FALSE(rig.guide.isExtensionReady());
    EXPECT_FALSE(rig.guide.isClosePending());
    EXPECT_TRUE(rig.guide.isPolling());
}

TEST(CameraExtensionSetupGuidePanel, ATickThatFindsTheCameraTurnsReadyAndStopsPolling) {
    GuideRig rig;
    rig.guide.show();
    EXPECT_FALSE(rig.guide.isExtensionReady());
    auto texts = rig.shownTexts();
    for (const char* text : {"Enable iPhone Wireless Camera", "One-time macOS approval in System Settings",
                             "Open Camera Extensions ⓘ", "Turn On & Enter Password", "Open Settings", "Later"})
        EXPECT_TRUE(contains(texts, text)) << text;

    rig.actor->advance(0.6 * 3);
    EXPECT_TRUE(rig.visible());
    EXPECT_TRUE(rig.guide.isPolling());
    rig.camera->devicePresent = true;
    rig.actor->advance(0.6);
    EXPECT_TRUE(rig.guide.isExtensionReady());
    EXPECT_FALSE(rig.guide.isPolling());
    EXPECT_TRUE(contains(rig.shownTexts(), "System camera online, closing…"));
    rig.actor->advance(1.6);
    EXPECT_FALSE(rig.visible());
}

TEST(CameraExtensionSetupGuidePanel, LaterAndClosingTheWindowStopTheWatching) {
    GuideRig rig;
    rig.guide.show();
    auto* later = rig.button("Later");
    ASSERT_NE(later, nullptr);
    later->click();
    EXPECT_FALSE(rig.visible());
    EXPECT_FALSE(rig.guide.isPolling());
    rig.camera->devicePresent = true;
    rig.actor->advance(5);
    EXPECT_FALSE(rig.guide.isExtensionReady());

    // A close of the window while a close is pending cancels it too.
    rig.guide.show();
    ASSERT_TRUE(rig.guide.isClosePending());
    rig.guide.panel()->close();
    EXPECT_FALSE(rig.visible());
    EXPECT_FALSE(rig.guide.isPolling());
    EXPECT_FALSE(rig.guide.isClosePending());
}

TEST(CameraExtensionSetupGuidePanel, OpenSettingsAsksTheCameraWithoutAnotherGuide) {
    GuideRig rig;
    rig.guide.show();
    auto* open = rig.button("Open Settings");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(rig.camera->calls, std::vector<std::string>{"settings"});
}

TEST(CameraExtensionSetupGuidePanel, TheLanguageRuleChoosesThePairs) {
    struct Case {
        const char* locale;
        bool ready;
        const char* title;
        const char* secondary;
    };
    for (const Case& c : {Case{"zh_Hans_CN", false, "首次启用 iPhone 无线摄像头", "稍后"},
                          Case{"zh_TW", true, "Tavlin Camera 已启用", "完成"},
                          Case{"en_US", false, "Enable iPhone Wireless Camera", "Later"},
                          Case{"fr_FR", true, "Tavlin Camera Ready", "Done"}}) {
        const auto texts = CameraSetupGuideTexts::forLocale(c.locale, c.ready);
        EXPECT_EQ(texts.title.toStdString(), c.title) << c.locale;
        EXPECT_EQ(texts.secondary.toStdString(), c.secondary) << c.locale;
    }

    GuideRig rig;
    rig.guide.show();
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::zhHans);
    const auto chinese = rig.shownTexts();
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
    for (const char* text : {"首次启用 iPhone 无线摄像头", "macOS 规定首次扩展需在系统设置确认一次", "找到相机扩展并点 ⓘ",
                             "打开开关并输入密码", "打开登录项与扩展", "稍后"})
        EXPECT_TRUE(contains(chinese, text)) << text;
    EXPECT_TRUE(contains(rig.shownTexts(), "Later"));
}

TEST(CameraExtensionSetupGuidePanel, PlacementKeepsNearTheTopLeftAndAboveTheBottom) {
    const QSize size(340, 270);
    EXPECT_EQ(cameraSetupGuideOrigin(QRect(0, 0, 1440, 900), size), QPoint(36, 72));
    EXPECT_EQ(cameraSetupGuideOrigin(std::nullopt, size), QPoint(36, 72));
    EXPECT_EQ(cameraSetupGuideOrigin(QRect(1280, 24, 1920, 1056), size), QPoint(1316, 96));
    // Too short for 72 below the top: kept 40 above the bottom.
    EXPECT_EQ(cameraSetupGuideOrigin(QRect(0, 0, 800, 340), size), QPoint(36, 30));
}

}  // namespace
}  // namespace tavlin
