#include "TavlinMac/app/qt_standard_texts.h"

#include <QCoreApplication>
#include <QLibraryInfo>

#include "TavlinMac/ui/strings/localization_store.h"
#include "base/logger.h"

namespace tavlin {

QtStandardTexts::QtStandardTexts(const LocalizationStore& store, QString directory)
    : store_(store),
      directory_(directory.isEmpty() ? QLibraryInfo::path(QLibraryInfo::TranslationsPath)
                                     : std::move(directory)) {
    // Told at once and on every change of the choice.
    observer_ = store_.languagePublished().subscribe([this](AppLanguage) { follow(); });
}

QtStandardTexts::~QtStandardTexts() {
    store_.languagePublished().unsubscribe(observer_);
    if (installed_) QCoreApplication::removeTranslator(&translator_);
}

void QtStandardTexts::follow() {
    const QString wanted =
        store_.resolvedCode() == "en" ? QString() : QStringLiteral("qtbase_") + store_.locale().name();
    if (wanted == catalogue_) return;
    // The old catalogue goes first, so a missing new one leaves Qt's English rather than the old language.
    if (installed_) QCoreApplication::removeTranslator(&translator_);
    installed_ = false;
    catalogue_.clear();
    if (wanted.isEmpty()) return;
    if (!translator_.load(wanted, directory_)) {
        logFor("app").notice("no " + wanted.toStdString() + " in " + directory_.toStdString() +
                             ": Qt's own texts stay in English (the qt6-translations-l10n package has them)");
        return;
    }
    installed_ = QCoreApplication::installTranslator(&translator_);
    if (installed_) catalogue_ = wanted;
}

}  // namespace tavlin
