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

std::function<void(const ServiceActionResult&)> ActionFailureAlerts::reporter(DeskAction action) {
    std::weak_ptr<ActionFailureAlerts*> weak = self_;
    return [weak, action](const ServiceActionResult& failure) {
        if (auto self = weak.lock()) (*self)->present(action, failure);
    };
}

void ActionFailureAlerts::present(DeskAction action, const ServiceActionResult& failure) {
    if (alert_) alert_->close();
    std::weak_ptr<ActionFailureAlerts*> weak = self_;
    const auto& store = LocalizationStore::shared();
    alert_ = AlertPresenter::shared().present(
        page_, messageAlert(store, deskActionFailureTitleKey(action),
                            failureText(deskActionFailurePrefix(action), failure), "common.ok", [weak] {
                                if (auto self = weak.lock()) (*self)->alert_.reset();
                            }));
}

bool ActionFailureAlerts::isOpen() const {
    return alert_ && alert_->isOpen();
}

}  // namespace tavlin
