// Qt's own texts follow the language chosen in Settings: the context menu Qt gives every text field
// and the standard buttons of a dialog, swapped while the program runs.
#include "TavlinMac/app/qt_standard_texts.h"

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMenu>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

// The entries of the context menu of a text field holding some text, as a user sees them.
std::vector<std::string> fieldMenu() {
    QLineEdit field(QStringLiteral("some text"));
    field.selectAll();
    std::unique_ptr<QMenu> menu(field.createStandardContextMenu());
    std::vector<std::string> entries;
    for (const QAction* action : menu->actions())
        if (!action->isSeparator())
            entries.push_back(action->text().section(QLatin1Char('\t'), 0, 0).toStdString());
    return entries;
}

std::vector<std::string> dialogButtons() {
    QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    std::vector<std::string> texts;
    for (const QAbstractButton* button : box.buttons()) texts.push_back(button->text().toStdString());
    return texts;
}

bool holds(const std::vector<std::string>& texts, const std::string& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

TEST(QtStandardTexts, FollowTheChosenLanguageWhileTheProgramRuns) {
    LocalizationStore store(nullptr, [] { return std::vector<std::string>{"en-US"}; });
    {
        QtStandardTexts texts(store);
        EXPECT_TRUE(texts.catalogue().isEmpty());
        EXPECT_TRUE(holds(fieldMenu(), "&Copy"));
        EXPECT_TRUE(holds(dialogButtons(), "Cancel"));

        store.setLanguage(AppLanguage::zhHans);
        EXPECT_EQ(texts.catalogue().toStdString(), "qtbase_zh_CN");
        EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy").toStdString(), "复制(&C)");
        const auto menu = fieldMenu();
        EXPECT_TRUE(holds(menu, "复制(&C)")) << menu.size();
        EXPECT_TRUE(holds(menu, "粘贴(&P)"));
        EXPECT_FALSE(holds(menu, "&Copy"));
        EXPECT_TRUE(holds(dialogButtons(), "取消"));

        // Back to English at run time: Qt's own texts come back with it.
        store.setLanguage(AppLanguage::en);
        EXPECT_TRUE(texts.catalogue().isEmpty());
        EXPECT_TRUE(holds(fieldMenu(), "&Copy"));
        EXPECT_TRUE(holds(dialogButtons(), "Cancel"));

        // The choice "system" on a Chinese session is Chinese too.
        store.setPreferredLanguages([] { return std::vector<std::string>{"zh-TW"}; });
        store.setLanguage(AppLanguage::system);
        EXPECT_EQ(texts.catalogue().toStdString(), "qtbase_zh_CN");
        EXPECT_TRUE(holds(dialogButtons(), "取消"));
    }
    // Gone with its owner: nothing of it stays installed in the application.
    EXPECT_EQ(QCoreApplication::translate("QLineEdit", "&Copy").toStdString(), "&Copy");
    EXPECT_TRUE(holds(dialogButtons(), "Cancel"));
}

// Without Qt's catalogues (the translations package missing) Qt's texts stay English and the
// program's own tables still speak the chosen language.
TEST(QtStandardTexts, AMissingCatalogueLeavesQtsEnglish) {
    LocalizationStore store(nullptr, [] { return std::vector<std::string>{"en-US"}; });
    TempDir empty;
    QtStandardTexts texts(store, QString::fromStdString(empty.path().string()));
    store.setLanguage(AppLanguage::zhHans);
    EXPECT_TRUE(texts.catalogue().isEmpty());
    EXPECT_TRUE(holds(fieldMenu(), "&Copy"));
    EXPECT_EQ(store.localized("nav.settings"), "设置");
}

}  // namespace
}  // namespace tavlin
