#include "TavlinMac/catalogues/natural_order.h"

#include <QCollator>
#include <QLocale>
#include <QString>

namespace tavlin {

struct NaturalNameOrder::Collator {
    QCollator collator;
};

namespace {
// The "C" locale collates by code point and ignores numeric mode; names then take English order.
QLocale collationLocale(const std::string& name) {
    const QLocale locale = name.empty() ? QLocale() : QLocale(QString::fromStdString(name));
    return locale.language() == QLocale::C ? QLocale(QLocale::English, QLocale::UnitedStates) : locale;
}
}  // namespace

NaturalNameOrder::NaturalNameOrder(const std::string& localeName)
    : collator_(std::make_unique<Collator>(Collator{QCollator(collationLocale(localeName))})) {
    collator_->collator.setNumericMode(true);
    collator_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

NaturalNameOrder::~NaturalNameOrder() = default;

bool NaturalNameOrder::less(const std::string& a, const std::string& b) const {
    return collator_->collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
}

}  // namespace tavlin
