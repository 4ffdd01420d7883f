// The Settings page on a coordinator of fakes: the login item and its alert, the language and the
// pickers, the version fallbacks, the update row, the counters, the network section and the port.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QStandardItemModel>

#include "TavlinMac/shell/app_update_service.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/pages/settings_page.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "base/syslog_identity.h"
#include "tests/shell/coordinator_fakes.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

std::string text(std::string_view key) {
    return LocalizationStore::shared().localized(key);
}

std::vector<std::string> entries(QComboBox* picker) {
    std::vector<std::string> all;
    for (int i = 0; i < picker->count(); ++i) all.push_back(picker->itemText(i).toStdString());
    return all;
}

// A page on a rig, with an update service that has not started and alerts the test answers.
struct PageRig {
    explicit PageRig(bool expanded = false, std::vector<NetworkInterfaceInfo> interfaces = {
                                                {"192.168.1.5", "eth0", "192.168.1.5", false}})
        : rig(std::move(interfaces)) {
        previous = AlertPresenter::setShared(alerts);
        rig.make();
        SettingsPageView::Options options;
        options.advancedExpanded = expanded;
        options.updater = &updates;
        page = std::make_unique<SettingsPageView>(*rig.coordinator, options);
    }
    ~PageRig() {
        page.reset();
        AlertPresenter::setShared(previous);
    }

    CoordinatorRig rig;
    AppUpdateService updates{nullptr, {}, [](std::function<void()> work) { work(); }};
    std::shared_ptr<AnsweringAlertPresenter> alerts = std::make_shared<AnsweringAlertPresenter>();
    std::shared_ptr<AlertPresenter> previous;
    std::unique_ptr<SettingsPageView> page;
};

TEST(SettingsPage, ApplyPortTakesOnlyWholePortsInRange) {
    struct Case {
        const char* input;
        std::optional<int> port;
    };
    const Case cases[] = {
        {" 2000 ", 2000},  {"\t2000\t", 2000}, {"+2000", 2000},  {"1024", 1024},   {"65534", 65534},
        {"-5", {}},        {"1023", {}},       {"65535", {}},    {"70000", {}},    {"12345678901234567890", {}},
        {"abc", {}},       {"20a0", {}},       {"", {}},         {"+", {}},        {"2000\n", {}},
        {"   ", {}},       {"+-2000", {}},
    };
    for (const Case& c : cases) {
        const auto outcome = SettingsPageView::applyPort(c.input, 19801);
        EXPECT_EQ(outcome.port, c.port) << '"' << c.input << '"';
        EXPECT_EQ(outcome.resetText, c.port ? std::nullopt : std::optional<std::string>("19801")) << c.input;
    }
}

TEST(SettingsPage, ARefusedLoginItemShowsTheAlertAndTheSwitchSpringsBack) {
    PageRig p;
    p.rig.login->statusAfterEnabling = 0;
    p.rig.login->failure = ServiceActionResult{false, "autostart_write_failed", std::string("服务的文字"),
                                               std::string("Permission denied")};
    ASSERT_FALSE(p.page->loginSwitch()->isOn());
    p.page->loginSwitch()->click();
    EXPECT_EQ(p.rig.login->requests, std::vector<bool>{true});
    EXPECT_FALSE(p.page->loginSwitch()->isOn());
    ASSERT_NE(p.alerts->current(), nullptr);
    EXPECT_EQ(p.alerts->current()->alert.title, text("settings.login_error.title"));
    EXPECT_EQ(p.alerts->current()->alert.message,
              LocalizationStore::shared().format("settings.login_error.autostart_write_failed",
                                                 {"Permission denied"}));
    p.alerts->press(text("settings.ok"));
    EXPECT_EQ(p.alerts->current(), nullptr);
    EXPECT_FALSE(p.page->loginErrorMessage());
    EXPECT_EQ(p.alerts->shown().size(), 1u);

    // Accepted: no alert, the switch follows.
    p.rig.login->statusAfterEnabling = 1;
    p.rig.login->failure.reset();
    p.page->loginSwitch()->click();
    EXPECT_TRUE(p.page->loginSwitch()->isOn());
    EXPECT_EQ(p.alerts->shown().size(), 1u);
}

TEST(SettingsPage, PickingChineseRetranslatesThePageAndItsPickers) {
    PageRig p;
    auto& store = LocalizationStore::shared();
    EXPECT_EQ(entries(p.page->languagePicker()),
              (std::vector<std::string>{text("settings.language.system"), text("settings.language.en"),
                                        text("settings.language.zh")}));
    p.page->languagePicker()->activated(2);
    const bool chinese = store.resolvedLanguage() == AppLanguage::zhHans;
    const auto zhEntries = entries(p.page->languagePicker());
    const auto zhCapture = entries(p.page->capturePicker());
    const auto zhService = p.page->serviceStatusLabel()->text().toStdString();
    std::vector<std::string> labels;
    for (auto* label : p.page->findChildren<QLabel*>()) labels.push_back(label->text().toStdString());
    store.applyTemporaryOverride(AppLanguage::en);
    store.setLanguage(AppLanguage::system);
    store.applyTemporaryOverride(AppLanguage::en);

    EXPECT_TRUE(chinese);
    const auto& zh = LocalizationStore::table("zh-Hans");
    EXPECT_EQ(zhEntries, (std::vector<std::string>{zh.at("settings.language.system"), zh.at("settings.language.en"),
                                                   zh.at("settings.language.zh")}));
    EXPECT_EQ(zhCapture.front(), zh.at("settings.capture_mode.auto"));
    EXPECT_EQ(zhService, zh.at("settings.advanced.service.stopped"));
    EXPECT_NE(std::find(labels.begin(), labels.end(), zh.at("settings.title")), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), zh.at("settings.section.general")), labels.end());
}

TEST(SettingsPage, ClipboardCaptureIsOfferedOnlyWithAShortcut) {
    PageRig p;
    auto* items = qobject_cast<QStandardItemModel*>(p.page->capturePicker()->model());
    ASSERT_NE(items, nullptr);
    EXPECT_EQ(p.page->capturePicker()->count(), 3);
    EXPECT_TRUE(items->item(0)->isEnabled());
    EXPECT_TRUE(items->item(1)->isEnabled());
    EXPECT_FALSE(items->item(2)->isEnabled());
    EXPECT_EQ(p.page->capturePicker()->itemText(2).toStdString(), text("settings.capture_mode.clipboard_unavailable"));

    p.page->capturePicker()->activated(1);
    EXPECT_EQ(p.rig.coordinator->state().capturePreference(), ScreenCapturePreference::screenCaptureKit);
    EXPECT_EQ(p.page->capturePicker()->currentIndex(), 1);
}

TEST(SettingsPage, VersionFallsBackAndCheckNowWaitsForTheUpdater) {
    EXPECT_EQ(SettingsPageView::versionOrFallback("").toStdString(), "1.0.0");
    EXPECT_EQ(SettingsPageView::versionOrFallback("2.3.4").toStdString(), "2.3.4");
    EXPECT_EQ(SettingsPageView::buildOrFallback("").toStdString(), "1");
    EXPECT_EQ(SettingsPageView::buildOrFallback("57").toStdString(), "57");

    const QString saved = QCoreApplication::applicationVersion();
    QCoreApplication::setApplicationVersion(QString());
    {
        PageRig p;
        EXPECT_EQ(p.page->versionLabel()->text().toStdString(), "Tavlin v1.0.0");
        EXPECT_EQ(p.page->aboutVersionLabel()->text().toStdString(),
                  LocalizationStore::shared().format("settings.about.version", {"1.0.0", "1"}));
        EXPECT_FALSE(p.page->checkNowButton()->isEnabled());
        EXPECT_TRUE(p.page->lastCheckLabel()->isHidden());
    }
    QCoreApplication::setApplicationVersion(QStringLiteral("3.1.0"));
    {
        PageRig p;
        EXPECT_EQ(p.page->versionLabel()->text().toStdString(), "Tavlin v3.1.0");
    }
    QCoreApplication::setApplicationVersion(saved);
}

TEST(SettingsPage, TheAutomaticChecksSwitchShowsTheStoredSettingButCannotTurnIt) {
    // Updates come from the package manager: the switch is shown faded, follows the stored value and
    // ignores clicks.
    PageRig p;
    TLSwitch* automatic = p.page->automaticChecksSwitch();
    const bool stored = p.updates.automaticallyChecksForUpdates()();
    EXPECT_EQ(automatic->isOn(), stored);
    EXPECT_FALSE(automatic->isEnabled());
    automatic->click();
    EXPECT_EQ(p.updates.automaticallyChecksForUpdates()(), stored);
    EXPECT_EQ(automatic->isOn(), stored);
    p.updates.setAutomaticallyChecksForUpdates(!stored);
    EXPECT_EQ(automatic->isOn(), !stored);

    // Started as the program starts it, with no updater behind it: nothing checks, and it shows Off.
    PageRig started;
    started.updates.setAutomaticallyChecksForUpdates(true);
    started.updates.start();
    EXPECT_FALSE(started.page->automaticChecksSwitch()->isOn());
}

TEST(SettingsPage, TheCountersExistOnlyWhileUnfolded) {
    PageRig folded;
    EXPECT_EQ(folded.page->statsLeaf(), nullptr);
    EXPECT_EQ(folded.page->openFolderButton(), nullptr);
    folded.page->setAdvancedExpanded(true);
    ASSERT_NE(folded.page->statsLeaf(), nullptr);
    folded.page->setAdvancedExpanded(false);
    EXPECT_EQ(folded.page->statsLeaf(), nullptr);

    PageRig p(true);
    ASSERT_NE(p.page->statsLeaf(), nullptr);
    ASSERT_NE(p.page->openFolderButton(), nullptr);
    EXPECT_EQ(p.page->statsLeaf()->values(), (std::vector<QString>{"0", "—", "—"}));

    static_cast<QAbstractButton*>(p.page->openFolderButton())->click();
    EXPECT_EQ(p.rig.openedFolders.size(), 1u);

    p.rig.startAndSucceed();
    p.rig.server->onActivity({"phone", CVTransportKind::lan, 12, 0});
    p.rig.actor->runPending();
    p.rig.actor->advance(2);
    EXPECT_EQ(p.page->statsLeaf()->values()[1].toStdString(), "12 ms");
}

// The folder button opens the program's data folder and is named for it; the log is in the journal
// under the identifier the logger really writes with, and the page says so in either language.
TEST(SettingsPage, TheFolderButtonNamesWhatItOpensAndTheLogIsFoundInTheJournal) {
    const std::string command = std::string("journalctl -t ") + syslogIdentifier;
    const std::pair<AppLanguage, std::vector<std::string>> cases[] = {
        {AppLanguage::en, {"Open Data Folder", "log"}},
        {AppLanguage::zhHans, {"打开数据文件夹", "日志"}},
    };
    for (const auto& [language, words] : cases) {
        LocalizationStore::shared().applyTemporaryOverride(language);
        PageRig p(true);
        auto* button = static_cast<QAbstractButton*>(p.page->openFolderButton());
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), words[0]);
        EXPECT_EQ(button->text().toStdString().find(words[1]), std::string::npos)
            << "the folder holds no log";
        ASSERT_NE(p.page->logsHintLabel(), nullptr);
        EXPECT_TRUE(p.page->logsHintLabel()->isVisibleTo(p.page.get()));
        EXPECT_NE(p.page->logsHintLabel()->text().toStdString().find(command), std::string::npos);
        EXPECT_NE(p.page->logsHintLabel()->text().toStdString().find(words[1]), std::string::npos);
        button->click();
        ASSERT_EQ(p.rig.openedFolders.size(), 1u);
        EXPECT_EQ(p.rig.openedFolders[0], std::filesystem::absolute(p.rig.coordinator->stateDirURL()));
    }
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
}

TEST(SettingsPage, ANewPreferredPortReplacesTheTypedText) {
    PageRig p;
    EXPECT_EQ(p.page->portInput().toStdString(), std::to_string(p.rig.coordinator->state().preferredPort()));
    p.page->setPortInput("3000");
    p.rig.coordinator->setPreferredPort(2500);
    EXPECT_EQ(p.page->portInput().toStdString(), "2500");

    // Bad text: the field shows the preferred port again and nothing is written.
    const int writes = p.rig.defaults->writes;
    p.page->setPortInput("70000");
    p.page->applyPortInput();
    EXPECT_EQ(p.page->portInput().toStdString(), "2500");
    EXPECT_EQ(p.rig.defaults->writes, writes);

    // A plus sign is applied and written back as digits.
    p.page->setPortInput("+2600");
    p.page->applyPortInput();
    EXPECT_EQ(p.rig.coordinator->state().preferredPort(), 2600);
    EXPECT_EQ(p.page->portInput().toStdString(), "2600");

    // The same value still goes to the coordinator, which stores it again; the text stays as typed.
    p.page->setPortInput(" 2600 ");
    p.page->applyPortInput();
    EXPECT_EQ(p.rig.defaults->writes, writes + 2);
    EXPECT_EQ(p.page->portInput().toStdString(), " 2600 ");
}

TEST(SettingsPage, TheNetworkSectionFollowsTheService) {
    PageRig p(false, {{"10.0.0.2", "eth0", "10.0.0.2", false}, {"192.168.7.9", "wlan0", "192.168.7.9", false}});
    EXPECT_EQ(entries(p.page->interfacePicker()),
              (std::vector<std::string>{text("settings.advanced.interface.auto"), "10.0.0.2 (eth0)",
                                        "192.168.7.9 (wlan0)"}));
    p.page->interfacePicker()->activated(2);
    EXPECT_EQ(p.rig.coordinator->state().selectedIP(), std::optional<std::string>("192.168.7.9"));
    EXPECT_EQ(p.page->interfacePicker()->currentIndex(), 2);
    p.page->interfacePicker()->activated(0);
    EXPECT_EQ(p.rig.coordinator->state().selectedIP(), std::nullopt);

    // Stopped: one port line, the start button, no notice.
    EXPECT_TRUE(p.page->activePortLabel()->isHidden());
    EXPECT_EQ(p.page->serviceStatusLabel()->text().toStdString(), text("settings.advanced.service.stopped"));
    EXPECT_EQ(p.page->serviceButton()->text().toStdString(), text("settings.advanced.service.start"));
    EXPECT_TRUE(p.page->driftNotice()->parentWidget()->isHidden());

    // Running on another port than the one asked for.
    const int preferred = p.rig.coordinator->state().preferredPort();
    p.page->serviceButton()->click();
    ASSERT_EQ(p.rig.server->starts.size(), 1u);
    p.rig.server->succeed(0, preferred + 1, preferred + 2);
    p.rig.actor->runPending();
    EXPECT_EQ(p.page->serviceButton()->text().toStdString(), text("settings.advanced.service.stop"));
    EXPECT_FALSE(p.page->activePortLabel()->isHidden());
    EXPECT_EQ(p.page->activePortLabel()->text().toStdString(),
              LocalizationStore::shared().format("settings.advanced.port.active", {preferred + 1, preferred + 2}));
    EXPECT_FALSE(p.page->driftNotice()->parentWidget()->isHidden());
    EXPECT_EQ(p.page->driftNotice()->messageLabel()->text().toStdString(),
              LocalizationStore::shared().format("settings.network.port_drifted", {preferred, preferred + 1}));

    p.page->serviceButton()->click();
    EXPECT_TRUE(p.page->driftNotice()->parentWidget()->isHidden());
    EXPECT_TRUE(p.page->activePortLabel()->isHidden());
}

}  // namespace
}  // namespace tavlin
