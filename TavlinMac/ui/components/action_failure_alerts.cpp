#include "TavlinMac/ui/components/action_failure_alerts.h"

#include "TavlinMac/ui/components/alert_presenter.h"
#include "TavlinMac/ui/strings/localization_store.h"

namespace tavlin {

ActionFailureAlerts::ActionFailureAlerts(QWidget* page)
    : page_(page), self_(std::make_shared<ActionFailureAlerts*>(this)) {}

ActionFailureAlerts::~ActionFailureAlerts() {
    self_.reset();
    if (alert_) alert_->close();
}

namespace {

Alert failureAlert(DeskAction action, const ServiceActionResult& failure, std::function<void()> done) {
    const auto& store = LocalizationStore::shared();
    return messageAlert(store, deskActionFailureTitleKey(action),
                        failureText(deskActionFailurePrefix(action), failure), "common.ok", std::move(done));
}

// A page may be gone before its action ends (the panel closes once it loses focus); the failure is
// still told, in an alert of its own.
void presentWithoutPage(DeskAction action, const ServiceActionResult& failure) {
    static std::shared_ptr<PresentedAlert> alone;
    if (alone) alone->close();
    alone = AlertPresenter::shared().present(nullptr, failureAlert(action, failure, [] { alone.reset(); }));
}

}  // namespace

std::function<void(const ServiceActionResult&)> ActionFailureAlerts::reporter(DeskAction action) {
    std::weak_ptr<ActionFailureAlerts*> weak = self_;
    return [weak, action](const ServiceActionResult& failure) {
        if (auto self = weak.lock())
            (*self)->present(action, failure);
        else
            presentWithoutPage(action, failure);
    };
}

void ActionFailureAlerts::present(DeskAction action, const ServiceActionResult& failure) {
    if (alert_) alert_->close();
    std::weak_ptr<ActionFailureAlerts*> weak = self_;
    alert_ = AlertPresenter::shared().present(page_, failureAlert(action, failure, [weak] {
                                                  if (auto self = weak.lock()) (*self)->alert_.reset();
                                              }));
}

bool ActionFailureAlerts::isOpen() const {
    return alert_ && alert_->isOpen();
}

}  // namespace tavlin
