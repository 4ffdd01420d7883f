#pragma once

// The ui tests' own X display: an Xvfb started for the test process, with Qt on it, and a tray host
// (trayer) that a test starts when it needs a tray. Both are stopped by the process id they got.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFont;
class QImage;
class QWidget;

#include "tests/support/child_process.h"

namespace tavlin {

class QtMainActor;

// More than one colour: something was drawn on the background.
bool hasInk(const QImage& image);

// The visible texts under `root` (itself included) that are not drawn whole: a one-line label or a
// button or pill whose text is wider than it, a wrapping label that needs more height than it has, a
// label cut with an ellipsis. Empty when everything fits.
std::vector<std::string> cutTexts(const QWidget& root);

// One character drawn black on white in a 40 px square: a character no installed font has comes out as
// the box that stands for it, the same as U+10FFFD's.
QImage drawnCharacter(char32_t codePoint, const QFont& font);
// The characters of the visible labels under `root` that are drawn as that box in their label's font.
std::vector<std::string> boxedCharacters(const QWidget& root);

// Draws `widget` into `name` (a PNG) in the build folder's review/ directory, for a person to look at;
// false when it could not be written.
bool writeReviewPicture(QWidget& widget, const std::string& name);

// Runs Qt's events until the condition holds; false when the bound (a guard against a lost event,
// not a timing) runs out first.
bool processEventsUntil(const std::function<bool()>& condition,
                        std::chrono::milliseconds bound = std::chrono::seconds(20));

// The process's main actor on Qt's loop.
std::shared_ptr<QtMainActor> uiMainActor();

class TrayHost {
  public:
    TrayHost();
    // Stops trayer and waits until Qt no longer sees a tray.
    ~TrayHost();
    TrayHost(const TrayHost&) = delete;
    TrayHost& operator=(const TrayHost&) = delete;

    // The tray is there for Qt.
    bool ready() const { return ready_; }

  private:
    std::unique_ptr<ChildProcess> trayer_;
    bool ready_ = false;
};

}  // namespace tavlin
