#pragma once

#include <QString>
#include <QTranslator>
#include <cstdint>

namespace tavlin {

class LocalizationStore;

// Qt's own texts (the context menu of text fields, the standard buttons of dialogs) in the language
// chosen in Settings, as Qt programs get them: Qt's catalogue for that language ("qtbase_" and the
// locale's name) from Qt's translations folder, installed in the application and swapped whenever the
// choice changes. English needs none: it is the language Qt's texts are written in. Main thread, with
// the application object alive for the whole life of this one.
class QtStandardTexts {
  public:
    // `directory`: where the catalogues are; Qt's own translations folder unless a test names one.
    explicit QtStandardTexts(const LocalizationStore& store, QString directory = {});
    ~QtStandardTexts();
    QtStandardTexts(const QtStandardTexts&) = delete;
    QtStandardTexts& operator=(const QtStandardTexts&) = delete;

    // The catalogue in use, such as "qtbase_zh_CN"; empty while Qt's own English is shown.
    const QString& catalogue() const { return catalogue_; }

  private:
    void follow();

    const LocalizationStore& store_;
    QString directory_;
    QTranslator translator_;
    QString catalogue_;
    bool installed_ = false;
    uint64_t observer_ = 0;
};

}  // namespace tavlin
