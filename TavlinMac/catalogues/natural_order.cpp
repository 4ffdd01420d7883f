#include "TavlinMac/catalogues/natural_order.h"

#include <QCollator>
#include <QString>

namespace tavlin {

struct NaturalNameOrder::Collator {
    QCollator collator;
};

NaturalNameOrder::NaturalNameOrder() : collator_(std::make_unique<Collator>()) {
    collator_->collator.setNumericMode(true);
    collator_->collator.setCaseSensitivity(Qt::CaseInsensitive);
}

NaturalNameOrder::~NaturalNameOrder() = default;

bool NaturalNameOrder::less(const std::string& a, const std::string& b) const {
    return collator_->collator.compare(QString::fromStdString(a), QString::fromStdString(b)) < 0;
}

}  // namespace tavlin
