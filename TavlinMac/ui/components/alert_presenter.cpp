#include "TavlinMac/ui/components/alert_presenter.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>

#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

namespace {

std::shared_ptr<AlertPresenter>& installed() {
    static std::shared_ptr<AlertPresenter> presenter;
    return presenter;
}

QMessageBox::ButtonRole boxRole(AlertRole role) {
    switch (role) {
        case AlertRole::destructive:
            return QMessageBox::DestructiveRole;
        case AlertRole::cancel:
            return QMessageBox::RejectRole;
        case AlertRole::normal:
            break;
    }
    return QMessageBox::AcceptRole;
}

class DialogAlert : public PresentedAlert {
  public:
    DialogAlert(QMessageBox* box, std::shared_ptr<bool> silenced) : box_(box), silenced_(std::move(silenced)) {}
    bool isOpen() const override { return box_ && box_->isVisible(); }
    void close() override {
        *silenced_ = true;  // no action runs for an alert taken down from outside
        if (box_) box_->close();
    }

  private:
    QPointer<QMessageBox> box_;
    std::shared_ptr<bool> silenced_;
};

}  // namespace

const AlertButton* Alert::dismissalButton() const {
    for (const AlertButton& button : buttons)
        if (button.role == AlertRole::cancel) return &button;
    return buttons.empty() ? nullptr : &buttons.back();
}

Alert confirmationAlert(const LocalizationStore& store, std::string title, std::string message,
                        std::string_view confirmKey, std::function<void()> onConfirm, std::string_view cancelKey,
                        std::function<void()> onCancel) {
    Alert alert{std::move(title), std::move(message), {}};
    alert.buttons.push_back({store.localized(confirmKey), AlertRole::destructive, std::move(onConfirm)});
    alert.buttons.push_back({store.localized(cancelKey), AlertRole::cancel, std::move(onCancel)});
    return alert;
}

Alert messageAlert(const LocalizationStore& store, std::string_view titleKey, std::string message,
                   std::string_view buttonKey, std::function<void()> onDone) {
    Alert alert{store.localized(titleKey), std::move(message), {}};
    alert.buttons.push_back({store.localized(buttonKey), AlertRole::cancel, std::move(onDone)});
    return alert;
}

AlertPresenter& AlertPresenter::shared() {
    std::shared_ptr<AlertPresenter>& presenter = installed();
    if (!presenter) presenter = std::make_shared<DialogAlertPresenter>();
    return *presenter;
}

std::shared_ptr<AlertPresenter> AlertPresenter::setShared(std::shared_ptr<AlertPresenter> presenter) {
    std::shared_ptr<AlertPresenter> previous = std::move(installed());
    installed() = std::move(presenter);
    return previous;
}

std::shared_ptr<PresentedAlert> DialogAlertPresenter::present(QWidget* parent, Alert alert) {
    auto* box = new QMessageBox(parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(parent ? Qt::WindowModal : Qt::ApplicationModal);
    box->setIcon(QMessageBox::NoIcon);
    // Titled with the product's name, not the executable's, which a window manager shows otherwise.
    box->setWindowTitle(QString::fromStdString(LocalizationStore::shared().localized("app.name")));
    box->setText(QString::fromStdString(alert.title));
    box->setInformativeText(QString::fromStdString(alert.message));
    auto shared = std::make_shared<Alert>(std::move(alert));
    std::vector<QAbstractButton*> buttons;
    for (const AlertButton& button : shared->buttons) {
        QAbstractButton* added = box->addButton(QString::fromStdString(button.text), boxRole(button.role));
        buttons.push_back(added);
        if (button.role == AlertRole::cancel) box->setEscapeButton(added);
    }
    auto silenced = std::make_shared<bool>(false);
    // Exactly one answer: a pressed button, or the dismissal button when the box closes otherwise.
    // It runs on the next turn, after the box has finished, so an action may take down the view
    // that owns the box.
    QObject::connect(box, &QMessageBox::finished, box, [box, shared, buttons, silenced] {
        if (*silenced) return;
        const AlertButton* answer = shared->dismissalButton();
        for (size_t i = 0; i < buttons.size(); ++i)
            if (box->clickedButton() == buttons[i]) answer = &shared->buttons[i];
        if (!answer || !answer->action) return;
        QMetaObject::invokeMethod(qApp, [action = answer->action] { action(); }, Qt::QueuedConnection);
    });
    box->open();
    return std::make_shared<DialogAlert>(box, silenced);
}

}  // namespace tavlin
