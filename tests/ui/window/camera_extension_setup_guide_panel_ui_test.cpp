// The camera's setup guide on a fake camera and the manual clock: readiness, polling, the automatic
// close, reuse, the one closing button, the texts of both languages (true for this system, drawn whole,
// written as review pictures) and the placement.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>

#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/manual_main_actor.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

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
    std::vector<QAbstractButton*> buttons() const {
        std::vector<QAbstractButton*> shown;
        for (auto* button : guide.panel()->findChildren<QAbstractButton*>())
            if (button->isVisibleTo(guide.panel())) shown.push_back(button);
        return shown;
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
    EXPECT_FALSE(contains(texts, "Enter the Password"));
    EXPECT_EQ(rig.buttons().size(), 1u);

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
    for (const char* text : {"Turning On the Camera", "Waiting for authorization", "Enter the Password",
                             "Asked Each Time", "Close"})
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

TEST(CameraExtensionSetupGuidePanel, TheCloseButtonAndClosingTheWindowStopTheWatching) {
    GuideRig rig;
    rig.guide.show();
    // One button, and all it does is close: there is nothing else to open.
    const auto buttons = rig.buttons();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->text().toStdString(), "Close");
    buttons[0]->click();
    EXPECT_TRUE(rig.camera->calls.empty());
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

TEST(CameraExtensionSetupGuidePanel, TheLanguageRuleChoosesThePairs) {
    struct Case {
        const char* locale;
        bool ready;
        const char* title;
        const char* closeButton;
    };
    for (const Case& c : {Case{"zh_Hans_CN", false, "正在开启摄像头", "关闭"},
                          Case{"zh_TW", true, "Tavlin Camera 已启用", "完成"},
                          Case{"en_US", false, "Turning On the Camera", "Close"},
                          Case{"fr_FR", true, "Tavlin Camera Ready", "Done"}}) {
        const auto texts = CameraSetupGuideTexts::forLocale(c.locale, c.ready);
        EXPECT_EQ(texts.title.toStdString(), c.title) << c.locale;
        EXPECT_EQ(texts.closeButton.toStdString(), c.closeButton) << c.locale;
    }

    // The shown guide follows the language chosen in Settings, its window title (the product's name)
    // too, while it is open.
    GuideRig rig;
    rig.guide.show();
    {
        LanguageOverride chinese(AppLanguage::zhHans);
        const auto shown = rig.shownTexts();
        for (const char* text : {"正在开启摄像头", "正在等待授权", "输入管理员密码", "关闭"})
            EXPECT_TRUE(contains(shown, text)) << text;
        EXPECT_EQ(rig.guide.panel()->windowTitle().toStdString(), text("app.name"));
        EXPECT_EQ(rig.guide.panel()->windowTitle().toStdString(), "塔林触控板");
    }
    EXPECT_TRUE(contains(rig.shownTexts(), "Close"));
    EXPECT_EQ(rig.guide.panel()->windowTitle().toStdString(), "Tavlin");
}

bool hasChinese(const QString& text) {
    for (char32_t c : text.toStdU32String())
        if ((c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF))
            return true;
    return false;
}

// What the guide says must be true here: the password window of the system, asked each time the
// camera is turned on or off, for a shell run as administrator that adds or removes the video device.
// No place of another system, nothing to find in settings.
TEST(CameraExtensionSetupGuidePanel, TheTextsSayWhatHappensOnThisSystem) {
    struct Case {
        const char* locale;
        std::vector<const char*> said;
    };
    const Case cases[] = {
        {"en_US",
         {"administrator password", "authentication window", "/bin/sh", "\"Tavlin Camera\"",
          "adding or removing", "turned on or off", "nothing to find in any settings"}},
        {"zh_Hans_CN",
         {"管理员密码", "身份验证窗口", "/bin/sh", "“Tavlin Camera”", "添加或移除", "开启或关闭",
          "无需在任何设置中查找"}},
    };
    const char* const forbidden[] = {"macOS", "System Settings", "Login Items", "/Applications", "iPhone",
                                     "Mac ",  "系统设置",        "登录项",      "扩展"};
    for (const Case& c : cases) {
        for (bool ready : {false, true}) {
            const auto t = CameraSetupGuideTexts::forLocale(c.locale, ready);
            const QString all[] = {t.title,      t.subtitle,    t.step1Title, t.step1Detail,
                                   t.step2Title, t.step2Detail, t.closeButton};
            for (const QString& text : all) {
                EXPECT_FALSE(text.isEmpty()) << c.locale;
                for (const char* word : forbidden)
                    EXPECT_FALSE(text.contains(QString::fromUtf8(word)))
                        << c.locale << ": " << text.toStdString();
                EXPECT_EQ(hasChinese(text), QString(c.locale).startsWith("zh"))
                    << c.locale << ": " << text.toStdString();
            }
        }
        const auto waiting = CameraSetupGuideTexts::forLocale(c.locale, false);
        const QString steps = waiting.subtitle + " " + waiting.step1Title + " " + waiting.step1Detail + " " +
                              waiting.step2Title + " " + waiting.step2Detail;
        for (const char* word : c.said)
            EXPECT_TRUE(steps.contains(QString::fromUtf8(word))) << c.locale << " does not say " << word;
    }
}

// The camera's states on the panel, the Privacy page and the onboarding say what the activation waits
// for, and the buttons beside them say what they do (show the guide; on the panel's input notice, the
// Privacy page), in both tables.
TEST(CameraSetupGuideTexts, TheWaitingStatesAndTheirButtonsInBothTables) {
    struct Case {
        const char* key;
        const char* en;
        const char* zh;
    };
    const Case cases[] = {
        {"panel.tile.cam_approval", "Needs authorization", "需要授权"},
        {"privacy.perm.camera.approval", "Waiting for authorization", "等待授权"},
        {"onboarding.done.cam_waiting", "Waiting for authorization", "等待授权"},
        {"panel.action.authorize", "Show Steps…", "查看步骤…"},
        {"privacy.perm.camera.open_settings", "Show Steps…", "查看步骤…"},
        {"onboarding.done.approve", "Show Steps…", "查看步骤…"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LocalizationStore::table("en").at(c.key), c.en) << c.key;
        EXPECT_EQ(LocalizationStore::table("zh-Hans").at(c.key), c.zh) << c.key;
    }
}

// The waiting guide in each language: every text drawn whole, Chinese unlike English, and a picture
// of each in the build folder's review/ for a person to look at.
TEST(CameraExtensionSetupGuidePanel, TheWaitingGuideFitsItsTextsInBothLanguages) {
    GuideRig rig;
    rig.guide.show();
    std::vector<QImage> pictures;
    for (const auto& [language, code] :
         {std::pair{AppLanguage::en, "en"}, std::pair{AppLanguage::zhHans, "zh-Hans"}}) {
        LanguageOverride shown(language);
        QWidget& panel = *rig.guide.panel();
        // The language changes while the guide is open: its layout follows once the events have run.
        processEventsUntil(
            [&] {
                return panel.isVisible() && panel.testAttribute(Qt::WA_Mapped) && cutTexts(panel).empty();
            },
            std::chrono::seconds(5));
        EXPECT_EQ(cutTexts(panel), std::vector<std::string>{}) << code;
        EXPECT_EQ(panel.width(), CameraExtensionSetupGuidePanel::panelWidth) << code;
        EXPECT_GE(panel.height(), CameraExtensionSetupGuidePanel::panelHeight) << code;
        const QImage picture = panel.grab().toImage();
        EXPECT_TRUE(hasInk(picture)) << code;
        pictures.push_back(picture);
        EXPECT_TRUE(writeReviewPicture(panel, std::string("guide-") + code + ".png")) << code;
    }
    EXPECT_NE(pictures[0], pictures[1]);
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
