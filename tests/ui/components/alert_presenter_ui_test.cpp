#include "TavlinMac/ui/components/alert_presenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <gtest/gtest.h>

#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/ui/answering_alert_presenter.h"
#include "tests/ui/language_override.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

LocalizationStore englishStore() {
    return LocalizationStore(nullptr, [] { return std::vector<std::string>{"en-US"}; });
}

TEST(AlertPresenter, ConfirmationTakesItsButtonsFromTheTable) {
    InstalledAlertPresenter alerts;
    const LocalizationStore store = englishStore();
    std::vector<std::string> answers;
    auto ask = [&] {
        AlertPresenter::shared().present(
            nullptr, confirmationAlert(store, store.format("devices.alert.remove.title", {std::string("Pixel")}),
                                       store.localized("devices.alert.remove.message"), "devices.alert.remove.confirm",
                                       [&] { answers.push_back("confirm"); }, "devices.alert.cancel",
                                       [&] { answers.push_back("cancel"); }));
    };
    ask();
    ASSERT_NE(alerts->current(), nullptr);
    const Alert& shown = alerts->current()->alert;
    EXPECT_EQ(shown.title, "Remove Pixel?");
    ASSERT_EQ(shown.buttons.size(), 2u);
    EXPECT_EQ(shown.buttons[0].text, store.localized("devices.alert.remove.confirm"));
    EXPECT_EQ(shown.buttons[0].role, AlertRole::destructive);
    EXPECT_EQ(shown.buttons[1].text, store.localized("devices.alert.cancel"));
    EXPECT_EQ(shown.buttons[1].role, AlertRole::cancel);

    alerts->press(store.localized("devices.alert.remove.confirm"));
    EXPECT_EQ(alerts->current(), nullptr);
    ask();
    alerts->dismiss();  // a dismissal answers as cancel
    EXPECT_EQ(answers, (std::vector<std::string>{"confirm", "cancel"}));
}

TEST(AlertPresenter, MessageAlertShowsTheErrorVerbatim) {
    InstalledAlertPresenter alerts;
    const LocalizationStore store = englishStore();
    int done = 0;
    AlertPresenter::shared().present(
        nullptr, messageAlert(store, "settings.login_error.title", "%1 could not be written", "settings.ok",
                              [&] { ++done; }));
    const Alert& shown = alerts->current()->alert;
    EXPECT_EQ(shown.title, store.localized("settings.login_error.title"));
    EXPECT_EQ(shown.message, "%1 could not be written");
    ASSERT_EQ(shown.buttons.size(), 1u);
    EXPECT_EQ(shown.buttons[0].role, AlertRole::cancel);
    alerts->dismiss();
    EXPECT_EQ(done, 1);
}

QMessageBox* openBox() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) return box;
    return nullptr;
}

QAbstractButton* buttonNamed(QMessageBox* box, const std::string& text) {
    for (QAbstractButton* button : box->buttons())
        if (button->text().toStdString() == text) return button;
    return nullptr;
}

// The dialog presenter opens without blocking and answers once, by the button pressed, by Escape as
// cancel, and not at all when taken down from outside.
TEST(AlertPresenter, DialogAnswersOnceWithoutBlocking) {
    const LocalizationStore store = englishStore();
    const std::string confirm = store.localized("devices.alert.remove.confirm");
    DialogAlertPresenter presenter;
    QWidget owner;
    owner.show();
    std::vector<std::string> answers;
    auto ask = [&] {
        return presenter.present(&owner,
                                 confirmationAlert(store, "Remove Pixel?", "", "devices.alert.remove.confirm",
                                                   [&] { answers.push_back("confirm"); }, "devices.alert.cancel",
                                                   [&] { answers.push_back("cancel"); }));
    };

    auto first = ask();  // returns at once: we are still here with the box up
    ASSERT_TRUE(processEventsUntil([] { return openBox() != nullptr; }));
    EXPECT_TRUE(first->isOpen());
    EXPECT_EQ(openBox()->text().toStdString(), "Remove Pixel?");
    ASSERT_NE(buttonNamed(openBox(), confirm), nullptr);
    buttonNamed(openBox(), confirm)->click();
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 1; }));
    EXPECT_FALSE(first->isOpen());

    auto second = ask();
    ASSERT_TRUE(processEventsUntil([] { return openBox() != nullptr; }));
    openBox()->reject();
    ASSERT_TRUE(processEventsUntil([&] { return answers.size() == 2; }));

    auto third = ask();
    ASSERT_TRUE(processEventsUntil([] { return openBox() != nullptr; }));
    third->close();
    EXPECT_TRUE(processEventsUntil([] { return openBox() == nullptr; }));
    // A turn for any answer that should not come.
    QCoreApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<std::string>{"confirm", "cancel"}));
}

// The box is titled with the product's name in the language shown, never the executable's.
TEST(AlertPresenter, DialogIsTitledWithTheProductsName) {
    DialogAlertPresenter presenter;
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
        LanguageOverride shown(language);
        const auto& store = LocalizationStore::shared();
        auto alert = presenter.present(
            nullptr, messageAlert(store, "settings.login_error.title", "x", "settings.ok", {}));
        ASSERT_TRUE(processEventsUntil([] { return openBox() != nullptr; }));
        EXPECT_EQ(openBox()->windowTitle().toStdString(), store.localized("app.name"));
        EXPECT_NE(openBox()->windowTitle(), QCoreApplication::applicationName());
        alert->close();
        ASSERT_TRUE(processEventsUntil([] { return openBox() == nullptr; }));
    }
}

}  // namespace
}  // namespace tavlin
