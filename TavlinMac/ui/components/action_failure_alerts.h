#pragma once

#include <functional>
#include <memory>

#include "TavlinMac/services/coordinator_services.h"
#include "TavlinMac/ui/strings/failure_texts.h"

class QWidget;

namespace tavlin {

class PresentedAlert;

// The failures of the actions a page starts, as alerts on that page: the action's title and the
// failure's text from the tables, one alert at a time (a new failure takes the place of the last).
// Main thread; owned by the page. A failure that comes once the page has gone is an alert of its own.
class ActionFailureAlerts {
  public:
    explicit ActionFailureAlerts(QWidget* page);
    ~ActionFailureAlerts();
    ActionFailureAlerts(const ActionFailureAlerts&) = delete;
    ActionFailureAlerts& operator=(const ActionFailureAlerts&) = delete;

    // What the coordinator tells when `action`, started on this page, failed.
    std::function<void(const ServiceActionResult&)> reporter(DeskAction action);
    void present(DeskAction action, const ServiceActionResult& failure);
    bool isOpen() const;

  private:
    QWidget* page_;
    std::shared_ptr<PresentedAlert> alert_;
    std::shared_ptr<ActionFailureAlerts*> self_;
};

}  // namespace tavlin
