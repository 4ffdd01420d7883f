#include "TavlinMac/windows/notification_accessibility_observers.h"

#include <array>
#include <mutex>
#include <set>
#include <string_view>
#include <utility>

namespace tavlin {

namespace {

constexpr std::array<std::string_view, 3> reportedNotifications{"AXFocusedWindowChanged", "AXMainWindowChanged",
                                                                "AXTitleChanged"};

// The registrations of one observer, shared with its subscription's callback.
struct Registrations {
    std::mutex mutex;
    std::set<std::pair<uint64_t, std::string>> entries;

    bool has(AccessibilityElement element, const std::string& notification) {
        std::lock_guard lock(mutex);
        return entries.count({element.id, notification}) > 0;
    }
};

class NotificationObserver final : public AccessibilityObserver {
  public:
    NotificationObserver(std::shared_ptr<Accessibility> accessibility,
                         std::shared_ptr<AccessibilityNotifications> notifications, int32_t pid,
                         std::shared_ptr<Registrations> registrations, uint64_t subscription)
        : accessibility_(std::move(accessibility)),
          notifications_(std::move(notifications)),
          pid_(pid),
          registrations_(std::move(registrations)),
          subscription_(subscription) {}

    ~NotificationObserver() override { notifications_->unsubscribe(subscription_); }

    bool add(AccessibilityElement element, const std::string& notification) override {
        bool known = false;
        for (std::string_view name : reportedNotifications) known = known || name == notification;
        if (!known || element.id == 0 || accessibility_->pid(element) != pid_) return false;
        std::lock_guard lock(registrations_->mutex);
        registrations_->entries.emplace(element.id, notification);
        return true;
    }

    void remove(AccessibilityElement element, const std::string& notification) override {
        std::lock_guard lock(registrations_->mutex);
        registrations_->entries.erase({element.id, notification});
    }

  private:
    std::shared_ptr<Accessibility> accessibility_;
    std::shared_ptr<AccessibilityNotifications> notifications_;
    int32_t pid_;
    std::shared_ptr<Registrations> registrations_;
    uint64_t subscription_;
};

}  // namespace

NotificationAccessibilityObservers::NotificationAccessibilityObservers(
    std::shared_ptr<Accessibility> accessibility, std::shared_ptr<AccessibilityNotifications> notifications)
    : accessibility_(std::move(accessibility)), notifications_(std::move(notifications)) {}

std::unique_ptr<AccessibilityObserver> NotificationAccessibilityObservers::makeObserver(int32_t pid,
                                                                                       Callback callback) {
    if (!accessibility_ || !notifications_ || !callback) return nullptr;
    const auto app = accessibility_->applicationElement(pid);
    if (!app) return nullptr;
    auto registrations = std::make_shared<Registrations>();
    const uint64_t subscription = notifications_->subscribe(
        pid, [registrations, app = *app, callback = std::move(callback)](AccessibilityElement element,
                                                                          const std::string& notification) {
            if (registrations->has(element, notification) || registrations->has(app, notification))
                callback(element, notification);
        });
    if (subscription == 0) return nullptr;
    return std::make_unique<NotificationObserver>(accessibility_, notifications_, pid, std::move(registrations),
                                                  subscription);
}

}  // namespace tavlin
