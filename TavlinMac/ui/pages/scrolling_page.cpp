#include "TavlinMac/ui/pages/scrolling_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_buttons.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/design/tl_design_system.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

ScrollingPage::ScrollingPage(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    auto* canvas = new QWidget;
    auto* outer = new QHBoxLayout(canvas);
    outer->setContentsMargins(28, 32, 28, 28);
    auto* holder = new QWidget(canvas);
    holder->setMaximumWidth(640);
    stack_ = column(holder, 20);
    outer->addWidget(holder, 1);
    setWidget(canvas);
}

ScrollingPage::~ScrollingPage() {
    subscriptions_.clear();
}

void ScrollingPage::addHeader(std::string_view titleKey, std::string_view subtitleKey) {
    auto* header = new QWidget;
    auto* headerColumn = column(header, 4);
    QFont titleFont = TLFont::title();
    titleFont.setLetterSpacing(QFont::AbsoluteSpacing, -0.3);
    headerColumn->addWidget(keyLabel(titleKey, titleFont, TLColor::textPrimary()));
    headerColumn->addWidget(keyLabel(subtitleKey, TLFont::caption(), TLColor::textSecondary()));
    stack_->addWidget(header);
}

QWidget* ScrollingPage::section(std::string_view titleKey, int padding, QWidget* content) {
    auto* frame = new QWidget;
    auto* frameColumn = column(frame, 8);
    auto* header = new TLSectionHeader(textOf(titleKey), frame);
    retranslations_.push_back([header, key = std::string(titleKey)] { header->setText(textOf(key)); });
    frameColumn->addWidget(header);
    auto* card = new TLCard(16, padding, frame);
    card->layout()->addWidget(content);
    frameColumn->addWidget(card);
    return frame;
}

QLabel* ScrollingPage::keyLabel(std::string_view key, const QFont& font, const QColor& color) {
    auto* label = new QLabel;
    setLabelStyle(label, font, color);
    retranslations_.push_back([label, key = std::string(key)] { label->setText(textOf(key)); });
    retranslations_.back()();
    return label;
}

void ScrollingPage::addTitleAndDescription(QBoxLayout* texts, std::string_view titleKey,
                                           std::string_view descriptionKey) {
    texts->addWidget(keyLabel(titleKey, TLFont::bodyEmphasis(), TLColor::textPrimary()));
    QLabel* description = keyLabel(descriptionKey, TLFont::caption(), TLColor::textSecondary());
    description->setWordWrap(true);
    texts->addWidget(description);
}

void ScrollingPage::keyButton(TLStyledButton* button, std::string_view key) {
    retranslations_.push_back([button, key = std::string(key)] {
        button->setText(textOf(key));
        button->updateGeometry();
    });
    retranslations_.back()();
}

void ScrollingPage::addRetranslation(std::function<void()> retranslation) {
    retranslations_.push_back(std::move(retranslation));
}

void ScrollingPage::followLanguage(std::function<void()> more) {
    afterRetranslation_ = std::move(more);
    follow(LocalizationStore::shared().languagePublished().follow([this] { retranslate(); }));
}

void ScrollingPage::follow(std::function<void()> cancel) {
    subscriptions_.emplace_back(std::move(cancel));
}

void ScrollingPage::stopFollowing() {
    subscriptions_.clear();
}

void ScrollingPage::retranslate() {
    for (auto& retranslation : retranslations_) retranslation();
    if (afterRetranslation_) afterRetranslation_();
}

}  // namespace tavlin
