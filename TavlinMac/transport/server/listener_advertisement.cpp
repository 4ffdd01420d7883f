#include "TavlinMac/transport/server/listener_advertisement.h"

#include <utility>

#include "base/logger.h"

namespace tavlin {

const Logger& listenerLog() {
    static const Logger& log = logFor("network.listener");
    return log;
}

ListenerAdvertisement::ListenerAdvertisement(std::shared_ptr<ServiceAdvertiser> advertiser, std::string name,
                                             std::string type)
    : advertiser_(std::move(advertiser)), name_(std::move(name)), type_(std::move(type)) {}

void ListenerAdvertisement::setPort(uint16_t port) {
    std::lock_guard lock(mutex_);
    port_ = port;
}

void ListenerAdvertisement::advertise(const ServiceTXTRecord& txt) {
    {
        std::lock_guard lock(mutex_);
        if (withdrawn_) return;
        txt_ = txt;
        if (!advertiser_) return;
        pending_ = true;
    }
    settle();
}

std::optional<ServiceTXTRecord> ListenerAdvertisement::txt() const {
    std::lock_guard lock(mutex_);
    return txt_;
}

void ListenerAdvertisement::withdraw() {
    {
        std::lock_guard lock(mutex_);
        withdrawn_ = true;
    }
    settle();
}

void ListenerAdvertisement::settle() {
    std::unique_lock lock(mutex_);
    if (settling_) return;
    settling_ = true;
    while (true) {
        if (withdrawn_) {
            std::optional<ServiceAdvertisementID> id = std::exchange(id_, std::nullopt);
            pending_ = false;
            lock.unlock();
            if (advertiser_ && id) advertiser_->withdraw(*id);
            lock.lock();
            break;
        }
        if (!pending_) break;
        pending_ = false;
        const ServiceTXTRecord txt = *txt_;
        const std::optional<ServiceAdvertisementID> id = id_;
        const uint16_t port = port_;
        lock.unlock();
        std::optional<ServiceAdvertisementID> now = publish(id, port, txt);
        lock.lock();
        id_ = now;
    }
    settling_ = false;
}

std::optional<ServiceAdvertisementID> ListenerAdvertisement::publish(std::optional<ServiceAdvertisementID> id,
                                                                     uint16_t port,
                                                                     const ServiceTXTRecord& txt) {
    if (id) {
        AdvertiserResult updated = advertiser_->updateTXTRecord(*id, txt);
        if (updated.ok()) return id;
        listenerLog().error("TXT record of " + type_ + " not updated: " + *updated.error);
        advertiser_->withdraw(*id);
    }
    // The handler only logs: it captures values, so it may run after this object is gone.
    std::string type = type_;
    PublishResult published = advertiser_->publish(
        ServiceDescription{name_, type_, port, txt}, [type](const ServiceAdvertisementEvent& event) {
            if (event.kind == ServiceAdvertisementEvent::Kind::failed) {
                listenerLog().error("advertisement of " + type + " failed: " + event.detail);
            } else {
                listenerLog().info("advertising " + type + " as " + Logger::redact(event.name));
            }
        });
    if (published.ok()) return published.id;
    listenerLog().error("cannot advertise " + type_ + ": " + *published.error);
    return std::nullopt;
}

}  // namespace tavlin
