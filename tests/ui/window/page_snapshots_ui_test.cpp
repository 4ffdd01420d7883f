// The built program in snapshot mode on Qt's off-screen platform: five pages as PNG files, again in
// each language under en/ and zh-Hans/, then exit 0, whether or not the files could be written. In the
// process: every visible label of every page is drawn with ink.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QMainWindow>
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <fstream>

#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/pages/devices_page.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_controller.h"
#include "TavlinMac/ui/window/page_snapshots.h"
#include "kit/track_config.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

constexpr double exitGuard = 120;  // generous: a sanitizer build on a loaded machine starts slowly

const char* const pageFiles[] = {"connect.png", "onboarding.png", "devices.png", "privacy.png",
                                 "settings.png"};

class PageSnapshotProgram : public ::testing::Test {
  protected:
    std::optional<int> run(std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), TAVLIN_PROGRAM);
        ChildProcess program(
            arguments, {{"QT_QPA_PLATFORM", "offscreen"},
                        {"XDG_CONFIG_HOME", (dir.path() / "config").string()},
                        {"XDG_DATA_HOME", (dir.path() / "data").string()},
                        {"HOME", dir.path().string()},
                        {"LSAN_OPTIONS", "suppressions=" TAVLIN_LSAN_SUPPRESSIONS ":print_suppressions=0"}});
        return program.waitForExit(exitGuard);
    }
    std::string state() const { return (dir.path() / "state").string(); }

    TempDir dir;
};

TEST_F(PageSnapshotProgram, WritesFivePagesIntoANewNestedDirectoryAndWinsOverOffscreen) {
    const auto out = dir.path() / "shots" / "nested" / "new";
    ASSERT_EQ(run({"-cvSnapshotDir", out.string(), "-cvStateDir", state()}), std::optional<int>(0));
    for (const char* name : pageFiles) {
        const QImage page(QString::fromStdString((out / name).string()), "PNG");
        EXPECT_EQ(page.size(), QSize(840, 560)) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()),
              7);  // the five pages and the two language folders
    for (const char* name : pageFiles) {
        const QImage top(QString::fromStdString((out / name).string()), "PNG");
        const QImage en(QString::fromStdString((out / "en" / name).string()), "PNG");
        const QImage zh(QString::fromStdString((out / "zh-Hans" / name).string()), "PNG");
        EXPECT_TRUE(hasInk(top)) << name;
        EXPECT_TRUE(hasInk(en)) << "en/" << name;
        EXPECT_TRUE(hasInk(zh)) << "zh-Hans/" << name;
        EXPECT_EQ(en.size(), QSize(840, 560)) << name;
        EXPECT_NE(en, zh) << name << " looks the same in both languages";
    }

    // The pairing code on the Connect page is the running program's link, readable in every copy.
    std::set<std::string> links;
    for (const auto& file : {out / "connect.png", out / "en" / "connect.png", out / "zh-Hans" / "connect.png"}) {
        const auto [status, output] = ChildProcess::run({"/usr/bin/zbarimg", "--raw", "-q", file.string()}, 30);
        EXPECT_EQ(status, 0) << file << ": " << output;
        const std::string link = output.substr(0, output.find_last_not_of('\n') + 1);
        EXPECT_EQ(link.rfind(TLTrackConfig::current().pairingURIScheme + "://pair?", 0), 0u) << file << ": " << link;
        links.insert(link);
    }
    EXPECT_EQ(links.size(), 1u);

    // An existing file is replaced; with the off-screen window asked for as well, snapshot mode still
    // runs and ends the program.
    std::ofstream(out / "connect.png") << "stale";
    ASSERT_EQ(run({"-cvOpenOffscreen", "-cvSnapshotDir", out.string(), "-cvStateDir", state()}),
              std::optional<int>(0));
    EXPECT_EQ(QImage(QString::fromStdString((out / "connect.png").string()), "PNG").size(), QSize(840, 560));
}

TEST_F(PageSnapshotProgram, ExitsWithZeroWhenTheDirectoryCannotBeMade) {
    std::ofstream(dir.path() / "plain-file") << "not a directory";
    const auto out = dir.path() / "plain-file" / "shots";
    EXPECT_EQ(run({"-cvSnapshotDir", out.string(), "-cvStateDir", state()}), std::optional<int>(0));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST(PageSnapshots, EveryVisibleLabelOfEveryPageHasInk) {
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LocalizationStore::shared().applyTemporaryOverride(language);
        CoordinatorRig rig;
        auto& c = rig.make();
        rig.startAndSucceed();
        for (const auto& page : snapshotPages(c, snapshotDeviceList({}, 2000000000))) {
            auto window = MainWindowController::makeWindow(page.makeRootView(), MainWindowController::width,
                                                           MainWindowController::height);
            window->setAttribute(Qt::WA_DontShowOnScreen);
            window->show();
            QApplication::processEvents();
            int labels = 0;
            for (QLabel* label : window->findChildren<QLabel*>()) {
                if (!label->isVisibleTo(window.get()) || label->text().isEmpty()) continue;
                ++labels;
                EXPECT_TRUE(hasInk(label->grab().toImage()))
                    << page.fileName << " " << std::string(rawValue(language)) << ": \""
                    << label->text().toStdString() << "\" is blank";
            }
            EXPECT_GT(labels, 0) << page.fileName;
        }
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

// The texts a page shows, as the widget tree holds them: labels (the whole text of a cut one),
// buttons and the chosen entry of each picker, visible ones only.
std::vector<std::string> visibleTexts(QWidget* window) {
    std::vector<std::string> texts;
    for (QWidget* widget : window->findChildren<QWidget*>()) {
        if (!widget->isVisibleTo(window)) continue;
        QString text;
        if (auto* elided = dynamic_cast<ElidedLabel*>(widget)) text = elided->fullText();
        else if (auto* label = qobject_cast<QLabel*>(widget)) text = label->text();
        else if (auto* button = qobject_cast<QAbstractButton*>(widget)) text = button->text();
        else if (auto* picker = qobject_cast<QComboBox*>(widget)) text = picker->currentText();
        if (!text.trimmed().isEmpty()) texts.push_back(text.toStdString());
    }
    return texts;
}

bool looksLikeAKey(const std::string& text) {
    static const std::regex key("[a-z][a-z_]*(\\.[a-z_0-9]+)+");
    return std::regex_match(text, key);
}

TEST(PageSnapshots, EveryPageShowsItsOwnTextsInTheLanguageOfTheRun) {
    // What each page must show: its heading, and on the main window's pages the four tabs.
    const std::vector<std::string> tabs = {"nav.connect", "nav.devices", "nav.privacy", "nav.settings"};
    const std::map<std::string, std::vector<std::string>> expected = {
        {"connect.png", {"connect.title"}},
        {"onboarding.png", {"onboarding.title", "onboarding.permission.subtitle"}},
        {"devices.png", {"devices.title"}},
        {"privacy.png", {"privacy.title", "privacy.section.activity"}},
        {"settings.png", {"settings.title"}},
    };
    std::map<std::string, std::string> englishHeadings;
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LocalizationStore::shared().applyTemporaryOverride(language);
        const auto& store = LocalizationStore::shared();
        const std::string code(rawValue(language));
        CoordinatorRig rig;
        auto& c = rig.make();
        rig.startAndSucceed();
        std::set<std::string> pagesSeen;
        for (const auto& page : snapshotPages(c, snapshotDeviceList({}, 2000000000))) {
            pagesSeen.insert(page.fileName);
            auto window = MainWindowController::makeWindow(page.makeRootView(), MainWindowController::width,
                                                           MainWindowController::height);
            window->setAttribute(Qt::WA_DontShowOnScreen);
            window->show();
            QApplication::processEvents();
            const auto texts = visibleTexts(window.get());
            const auto shows = [&](const std::string& text) {
                return std::find(texts.begin(), texts.end(), text) != texts.end();
            };
            auto keys = expected.at(page.fileName);
            if (page.fileName != "onboarding.png") keys.insert(keys.end(), tabs.begin(), tabs.end());
            for (const auto& key : keys)
                EXPECT_TRUE(shows(store.localized(key)))
                    << page.fileName << " " << code << ": \"" << store.localized(key) << "\" (" << key << ") not shown";
            for (const auto& text : texts)
                EXPECT_FALSE(looksLikeAKey(text)) << page.fileName << " " << code << " shows the bare key " << text;

            // The heading is in the run's language, not the English one left over.
            const std::string heading = store.localized(expected.at(page.fileName).front());
            if (language == AppLanguage::en) englishHeadings[page.fileName] = heading;
            else EXPECT_NE(heading, englishHeadings[page.fileName]) << page.fileName;
        }
        std::set<std::string> all;
        for (const auto& [name, keys] : expected) all.insert(name);
        EXPECT_EQ(pagesSeen, all) << code;
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

TEST(PageSnapshots, TheOnboardingPageIsThePermissionStepInItsLanguage) {
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LocalizationStore::shared().applyTemporaryOverride(language);
        const auto& store = LocalizationStore::shared();
        CoordinatorRig rig;  // input control works: the snapshot still shows the step without it
        auto& c = rig.make();
        for (const auto& page : snapshotPages(c, snapshotDeviceList({}, 2000000000))) {
            if (page.fileName != "onboarding.png") continue;
            std::unique_ptr<QWidget> root(page.makeRootView());
            auto* view = dynamic_cast<OnboardingView*>(root.get());
            ASSERT_NE(view, nullptr);
            EXPECT_EQ(view->step(), OnboardingView::Step::permission);
            EXPECT_EQ(view->permissionText().toStdString(), store.localized("onboarding.title"));
            EXPECT_EQ(view->permissionSubtitle().toStdString(), store.localized("onboarding.permission.subtitle"));
            EXPECT_EQ(view->statusText().toStdString(), store.localized("onboarding.status.unavailable"));
        }
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

TEST(PageSnapshots, TheDevicesPageHoldsBothSampleDevicesInBothLanguages) {
    const auto samples = snapshotDeviceList({}, 2000000000);
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LocalizationStore::shared().applyTemporaryOverride(language);
        CoordinatorRig rig;
        auto& c = rig.make();
        rig.startAndSucceed();
        for (const auto& page : snapshotPages(c, samples)) {
            if (page.fileName != "devices.png") continue;
            auto window = MainWindowController::makeWindow(page.makeRootView(), MainWindowController::width,
                                                           MainWindowController::height);
            window->setAttribute(Qt::WA_DontShowOnScreen);
            window->show();
            QApplication::processEvents();
            DevicesPageView* devices = nullptr;
            for (QWidget* child : window->findChildren<QWidget*>())
                if (!devices) devices = dynamic_cast<DevicesPageView*>(child);
            ASSERT_NE(devices, nullptr);
            ASSERT_EQ(devices->cards().size(), samples.size()) << std::string(rawValue(language));
            for (size_t i = 0; i < samples.size(); ++i) {
                const auto& card = devices->cards()[i];
                EXPECT_EQ(static_cast<ElidedLabel*>(card.name)->fullText().toStdString(), samples[i].name);
                EXPECT_TRUE(hasInk(card.card->grab().toImage())) << samples[i].name;
                EXPECT_TRUE(hasInk(card.name->grab().toImage())) << samples[i].name;
            }
        }
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

}  // namespace
}  // namespace tavlin
