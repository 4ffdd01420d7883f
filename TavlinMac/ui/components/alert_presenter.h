#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace tavlin {

class LocalizationStore;

enum class AlertRole { normal, destructive, cancel };

struct AlertButton {
    std::string text;
    AlertRole role = AlertRole::normal;
    std::function<void()> action;
};

// What an alert shows: texts already looked up, and its buttons in order. Dismissing the alert in
// any way but a button (Escape, closing it) answers as its cancel button.
struct Alert {
    std::string title;
    std::string message;
    std::vector<AlertButton> buttons;

    // The button a dismissal answers as: the cancel button, else the last one; none without buttons.
    const AlertButton* dismissalButton() const;
};

// A question before a destructive step: a destructive button and a cancel button, their texts from
// the string table by key. The title and message are texts the caller has made.
Alert confirmationAlert(const LocalizationStore& store, std::string title, std::string message,
                        std::string_view confirmKey, std::function<void()> onConfirm, std::string_view cancelKey,
                        std::function<void()> onCancel);
// A report with one cancel-role button (its text by key): the title by key, the message as given
// (an error text, shown verbatim).
Alert messageAlert(const LocalizationStore& store, std::string_view titleKey, std::string message,
                   std::string_view buttonKey, std::function<void()> onDone);

// An alert on screen. Closing it takes it down without running any button's action (the state it
// showed has gone elsewhere).
class PresentedAlert {
  public:
    virtual ~PresentedAlert() = default;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
};

// Shows alerts without blocking: `present` returns at once and exactly one button's action runs
// later, on the main thread, when the alert is answered. Views reach it through `shared()`; tests
// install a presenter that answers for the user.
class AlertPresenter {
  public:
    virtual ~AlertPresenter() = default;
    virtual std::shared_ptr<PresentedAlert> present(QWidget* parent, Alert alert) = 0;

    static AlertPresenter& shared();
    // Installs a presenter (none: back to the dialog one) and returns the one it replaces.
    static std::shared_ptr<AlertPresenter> setShared(std::shared_ptr<AlertPresenter> presenter);
};

// The presenter on screen: a window-modal message box opened with `open()`, never `exec()`.
class DialogAlertPresenter : public AlertPresenter {
  public:
    std::shared_ptr<PresentedAlert> present(QWidget* parent, Alert alert) override;
};

}  // namespace tavlin
