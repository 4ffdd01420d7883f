#pragma once

#include <QScrollArea>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "TavlinMac/ui/state/published_pipeline.h"

class QBoxLayout;
class QFont;
class QLabel;
class QVBoxLayout;

namespace tavlin {

class TLStyledButton;

// What the Privacy and Settings pages share: a scroll area with a stack at most 640 wide (centred in
// a wide window, filling a narrow one; padded 28 at the sides, 32 on top, 28 below), a title and
// subtitle header, titled card sections, and texts by key that follow the language. Main thread.
class ScrollingPage : public QScrollArea {
  protected:
    explicit ScrollingPage(QWidget* parent);
    ~ScrollingPage() override;

    // The stack the page adds its blocks to, below the header.
    QVBoxLayout* stack() const { return stack_; }
    void addHeader(std::string_view titleKey, std::string_view subtitleKey);
    // A section: the key's title above a card of corner radius 16 and the padding, holding `content`.
    QWidget* section(std::string_view titleKey, int padding, QWidget* content);
    // A label (or button) whose text is the key's, again after every change of language.
    QLabel* keyLabel(std::string_view key, const QFont& font, const QColor& color);
    void keyButton(TLStyledButton* button, std::string_view key);
    // A row's texts: the key's title above its description, which wraps.
    void addTitleAndDescription(QBoxLayout* texts, std::string_view titleKey, std::string_view descriptionKey);
    // Runs on every change of language (and once when the page starts following it).
    void addRetranslation(std::function<void()> retranslation);
    // Call once the page is built: the key texts follow the language from then on, and `more` runs
    // after them on every change.
    void followLanguage(std::function<void()> more);
    void follow(std::function<void()> cancel);
    // Ends every subscription; a page calls it first in its destructor, while what it follows (its
    // own slices) still exists.
    void stopFollowing();

  private:
    void retranslate();

    QVBoxLayout* stack_;
    std::vector<std::function<void()>> retranslations_;
    std::function<void()> afterRetranslation_;
    // Last, so the subscriptions end before what they write.
    std::vector<Subscription> subscriptions_;
};

}  // namespace tavlin
