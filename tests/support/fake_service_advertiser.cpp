#include "tests/support/fake_service_advertiser.h"

namespace tavlin {

std::string describeTXTRecord(const ServiceTXTRecord& txt) {
    std::string text;
    for (const ServiceTXTEntry& entry : txt) {
        if (!text.empty()) text += ' ';
        text += entry.key + "=" + entry.value;
    }
    return text;
}

PublishResult FakeServiceAdvertiser::publish(const ServiceDescription& service, EventHandler onEvent) {
    return state_.withLock([&](State& s) -> PublishResult {
        s.calls.push_back("publish " + service.name + " " + service.type + " " +
                          std::to_string(service.port) + " " + describeTXTRecord(service.txt));
        if (auto problem = serviceDescriptionProblem(service)) return {0, problem};
        if (s.unavailable) return {0, s.unavailable};
        ServiceAdvertisementID id = s.nextID++;
        s.published.emplace(id, Published{service, std::move(onEvent)});
        return {id, std::nullopt};
    });
}

AdvertiserResult FakeServiceAdvertiser::updateTXTRecord(ServiceAdvertisementID id,
                                                        const ServiceTXTRecord& txt) {
    return state_.withLock([&](State& s) -> AdvertiserResult {
        s.calls.push_back("update " + std::to_string(id) + " " + describeTXTRecord(txt));
        if (auto problem = txtRecordProblem(txt)) return {problem};
        auto found = s.published.find(id);
        if (found == s.published.end()) return {std::string("unknown service")};
        found->second.service.txt = txt;
        return {};
    });
}

void FakeServiceAdvertiser::withdraw(ServiceAdvertisementID id) {
    state_.withLock([&](State& s) {
        s.calls.push_back("withdraw " + std::to_string(id));
        s.published.erase(id);
    });
}

std::vector<std::string> FakeServiceAdvertiser::calls() const {
    return state_.withLock([](const State& s) { return s.calls; });
}

void FakeServiceAdvertiser::clearCalls() {
    state_.withLock([](State& s) { s.calls.clear(); });
}

std::map<ServiceAdvertisementID, ServiceDescription> FakeServiceAdvertiser::services() const {
    return state_.withLock([](const State& s) {
        std::map<ServiceAdvertisementID, ServiceDescription> out;
        for (const auto& [id, published] : s.published) out.emplace(id, published.service);
        return out;
    });
}

std::optional<ServiceDescription> FakeServiceAdvertiser::serviceOfType(std::string_view type) const {
    return state_.withLock([&](const State& s) -> std::optional<ServiceDescription> {
        for (const auto& [id, published] : s.published) {
            if (published.service.type == type) return published.service;
        }
        return std::nullopt;
    });
}

void FakeServiceAdvertiser::setUnavailable(std::optional<std::string> reason) {
    state_.withLock([&](State& s) { s.unavailable = std::move(reason); });
}

void FakeServiceAdvertiser::emit(ServiceAdvertisementID id, ServiceAdvertisementEvent::Kind kind,
                                 std::string detail) {
    EventHandler handler;
    ServiceAdvertisementEvent event{id, kind, {}, std::move(detail)};
    state_.withLock([&](State& s) {
        auto found = s.published.find(id);
        if (found == s.published.end()) return;
        handler = found->second.onEvent;
        event.name = found->second.service.name;
        if (kind == ServiceAdvertisementEvent::Kind::failed) s.published.erase(found);
    });
    if (handler) handler(event);
}

}  // namespace tavlin
