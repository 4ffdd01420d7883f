#pragma once

// An alert presenter for tests: it records every alert a view presents and answers it when the test
// says so, as the user would (a button by its text, or a dismissal).

#include <memory>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "TavlinMac/ui/components/alert_presenter.h"

namespace tavlin {

class AnsweringAlertPresenter : public AlertPresenter {
  public:
    struct Shown : PresentedAlert {
        Alert alert;
        QWidget* parent = nullptr;
        bool open = true;
        bool isOpen() const override { return open; }
        void close() override { open = false; }
    };

    std::shared_ptr<PresentedAlert> present(QWidget* parent, Alert alert) override {
        auto shown = std::make_shared<Shown>();
        shown->alert = std::move(alert);
        shown->parent = parent;
        shown_.push_back(shown);
        return shown;
    }

    const std::vector<std::shared_ptr<Shown>>& shown() const { return shown_; }
    // The latest alert still open; null when none is.
    Shown* current() const {
        for (auto it = shown_.rbegin(); it != shown_.rend(); ++it)
            if ((*it)->open) return it->get();
        return nullptr;
    }
    // Presses the button of the open alert with this text and runs its action.
    void press(std::string_view text) {
        Shown* alert = openAlert();
        for (const AlertButton& button : alert->alert.buttons)
            if (button.text == text) return answer(*alert, &button);
        throw std::logic_error("the open alert has no such button");
    }
    // Closes the open alert without a button: it answers as its cancel button.
    void dismiss() {
        Shown* alert = openAlert();
        answer(*alert, alert->alert.dismissalButton());
    }

  private:
    Shown* openAlert() const {
        Shown* alert = current();
        if (!alert) throw std::logic_error("no alert is open");
        return alert;
    }
    static void answer(Shown& alert, const AlertButton* button) {
        alert.open = false;
        if (button && button->action) button->action();
    }

    std::vector<std::shared_ptr<Shown>> shown_;
};

// Installs a presenter for one test and puts the previous one back.
class InstalledAlertPresenter {
  public:
    InstalledAlertPresenter() : presenter_(std::make_shared<AnsweringAlertPresenter>()) {
        previous_ = AlertPresenter::setShared(presenter_);
    }
    ~InstalledAlertPresenter() { AlertPresenter::setShared(previous_); }
    InstalledAlertPresenter(const InstalledAlertPresenter&) = delete;
    InstalledAlertPresenter& operator=(const InstalledAlertPresenter&) = delete;
    AnsweringAlertPresenter& operator*() const { return *presenter_; }
    AnsweringAlertPresenter* operator->() const { return presenter_.get(); }

  private:
    std::shared_ptr<AnsweringAlertPresenter> presenter_;
    std::shared_ptr<AlertPresenter> previous_;
};

}  // namespace tavlin
