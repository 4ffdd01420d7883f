#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace tavlin::platform {

// Notifications by name with no payload, between the parts of the program that publish a state change
// (the camera's first and last reader) and those that follow it.
class NotifyCenter {
  public:
    // Keeps an observer registered; once its destructor has returned the observer is not being
    // called and never will be.
    class Observation {
      public:
        virtual ~Observation() = default;
    };

    virtual ~NotifyCenter() = default;
    // Delivers at once, on the posting thread, to every observer of the name.
    virtual void post(const std::string& name) = 0;
    virtual std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> observer) = 0;
};

// Delivery inside this process: the camera runs inside the program.
class InProcessNotifyCenter final : public NotifyCenter {
  public:
    InProcessNotifyCenter();
    void post(const std::string& name) override;
    std::unique_ptr<Observation> observe(const std::string& name, std::function<void()> observer) override;

  private:
    struct Registry;
    class Entry;
    std::shared_ptr<Registry> registry_;
};

}  // namespace tavlin::platform
