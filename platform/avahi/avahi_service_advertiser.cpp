#include "platform/avahi/avahi_service_advertiser.h"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/domain.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <map>
#include <optional>
#include <string>

#include "base/serial_queue.h"

namespace tavlin {

namespace {

// A daemon keeps renaming on conflicts; past this many names in a row something else is wrong.
constexpr int maxRenames = 16;

std::string avahiErrorText(int error) {
    return avahi_strerror(error);
}

AvahiStringList* makeStringList(const ServiceTXTRecord& txt) {
    // avahi_string_list_add prepends and serialisation reverses, so items go out in the order added.
    AvahiStringList* list = nullptr;
    for (const ServiceTXTEntry& entry : txt) {
        list = avahi_string_list_add_pair_arbitrary(list, entry.key.c_str(),
                                                    reinterpret_cast<const uint8_t*>(entry.value.data()),
                                                    entry.value.size());
    }
    return list;
}

}  // namespace

// Every field is guarded by the threaded poll's lock: Avahi callbacks run on the poll thread with it
// held; the public operations take it.
struct AvahiServiceAdvertiser::Impl {
    struct Entry {
        Impl* owner = nullptr;
        ServiceAdvertisementID id = 0;
        ServiceDescription service;
        EventHandler onEvent;
        AvahiEntryGroup* group = nullptr;  // owned by `owner->client`
        bool committed = false;
        std::optional<std::string> failure;
    };

    AvahiThreadedPoll* poll = nullptr;
    AvahiClient* client = nullptr;
    bool clientFailed = false;
    std::map<ServiceAdvertisementID, std::unique_ptr<Entry>> entries;
    ServiceAdvertisementID nextID = 1;
    // Handlers run here, so they never run under the poll lock.
    SerialQueue events{"com.oxenfold.tavlin.bonjour.events"};

    class PollLock {
      public:
        explicit PollLock(AvahiThreadedPoll* poll) : poll_(poll) { avahi_threaded_poll_lock(poll_); }
        ~PollLock() { avahi_threaded_poll_unlock(poll_); }
        PollLock(const PollLock&) = delete;
        PollLock& operator=(const PollLock&) = delete;

      private:
        AvahiThreadedPoll* poll_;
    };

    void post(const Entry& entry, ServiceAdvertisementEvent::Kind kind, std::string detail) {
        if (!entry.onEvent) return;
        ServiceAdvertisementEvent event{entry.id, kind, entry.service.name, std::move(detail)};
        events.async([handler = entry.onEvent, event = std::move(event)] { handler(event); });
    }

    void fail(Entry& entry, const std::string& detail) {
        if (entry.failure) return;
        entry.failure = detail;
        post(entry, ServiceAdvertisementEvent::Kind::failed, detail);
    }

    // Opens the daemon connection when there is none or the last one failed.
    std::optional<std::string> ensureClient() {
        if (client && !clientFailed) return std::nullopt;
        if (client) {
            avahi_client_free(client);  // also frees the groups it owned; entries no longer point at them
            client = nullptr;
        }
        clientFailed = false;
        int error = 0;
        AvahiClient* created = avahi_client_new(avahi_threaded_poll_get(poll), AvahiClientFlags(0),
                                                &Impl::clientCallback, this, &error);
        if (!created) {
            client = nullptr;  // the callback may have seen the client that was freed again
            return "avahi-daemon is not reachable: " + avahiErrorText(error);
        }
        client = created;
        return std::nullopt;
    }

    // Adds the entry's service to its group and commits it; renames on a local name conflict.
    std::optional<std::string> registerEntry(Entry& entry) {
        if (entry.failure || entry.committed) return std::nullopt;
        if (!entry.group) {
            entry.group = avahi_entry_group_new(client, &Impl::groupCallback, &entry);
            if (!entry.group) return avahiErrorText(avahi_client_errno(client));
        }
        for (int attempt = 0; attempt <= maxRenames; ++attempt) {
            AvahiStringList* txt = makeStringList(entry.service.txt);
            int result = avahi_entry_group_add_service_strlst(
                entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, AvahiPublishFlags(0),
                entry.service.name.c_str(), entry.service.type.c_str(), nullptr, nullptr, entry.service.port,
                txt);
            avahi_string_list_free(txt);
            if (result == AVAHI_ERR_COLLISION) {
                rename(entry);
                avahi_entry_group_reset(entry.group);
                continue;
            }
            if (result < 0) return avahiErrorText(result);
            result = avahi_entry_group_commit(entry.group);
            if (result < 0) return avahiErrorText(result);
            entry.committed = true;
            return std::nullopt;
        }
        return "no free service name";
    }

    static void rename(Entry& entry) {
        char* alternative = avahi_alternative_service_name(entry.service.name.c_str());
        if (alternative) {
            entry.service.name = alternative;
            avahi_free(alternative);
        }
    }

    void registerAll() {
        for (auto& [id, entry] : entries) {
            if (auto error = registerEntry(*entry)) fail(*entry, *error);
        }
    }

    // The daemon is (re)registering its host name: our records go and come back once it runs again.
    void resetAll() {
        for (auto& [id, entry] : entries) {
            if (entry->group && entry->committed) {
                avahi_entry_group_reset(entry->group);
                entry->committed = false;
            }
        }
    }

    void clientFailedWith(const std::string& detail) {
        clientFailed = true;
        for (auto& [id, entry] : entries) {
            entry->group = nullptr;  // freed with the client
            entry->committed = false;
            fail(*entry, detail);
        }
    }

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata) {
        auto* self = static_cast<Impl*>(userdata);
        self->client = c;  // runs inside avahi_client_new, before it has returned the client
        switch (state) {
            case AVAHI_CLIENT_S_RUNNING:
                self->registerAll();
                break;
            case AVAHI_CLIENT_S_COLLISION:
            case AVAHI_CLIENT_S_REGISTERING:
                self->resetAll();
                break;
            case AVAHI_CLIENT_FAILURE:
                self->clientFailedWith("avahi-daemon connection lost: " +
                                       avahiErrorText(avahi_client_errno(c)));
                break;
            case AVAHI_CLIENT_CONNECTING:
                break;
        }
    }

    static void groupCallback(AvahiEntryGroup* group, AvahiEntryGroupState state, void* userdata) {
        auto* entry = static_cast<Entry*>(userdata);
        Impl* self = entry->owner;
        entry->group = group;  // may run inside avahi_entry_group_new
        switch (state) {
            case AVAHI_ENTRY_GROUP_ESTABLISHED:
                self->post(*entry, ServiceAdvertisementEvent::Kind::established, {});
                break;
            case AVAHI_ENTRY_GROUP_COLLISION:
                // Someone else on the network has this name: take the next one, as Bonjour does.
                rename(*entry);
                avahi_entry_group_reset(group);
                entry->committed = false;
                if (auto error = self->registerEntry(*entry)) self->fail(*entry, *error);
                break;
            case AVAHI_ENTRY_GROUP_FAILURE:
                self->fail(*entry, avahiErrorText(avahi_client_errno(avahi_entry_group_get_client(group))));
                break;
            case AVAHI_ENTRY_GROUP_UNCOMMITED:
            case AVAHI_ENTRY_GROUP_REGISTERING:
                break;
        }
    }
};

AvahiServiceAdvertiser::AvahiServiceAdvertiser() : impl_(std::make_unique<Impl>()) {
    impl_->poll = avahi_threaded_poll_new();
    if (impl_->poll && avahi_threaded_poll_start(impl_->poll) < 0) {
        avahi_threaded_poll_free(impl_->poll);
        impl_->poll = nullptr;
    }
}

AvahiServiceAdvertiser::~AvahiServiceAdvertiser() {
    if (impl_->poll) {
        avahi_threaded_poll_stop(impl_->poll);
        if (impl_->client) avahi_client_free(impl_->client);  // withdraws everything still advertised
        avahi_threaded_poll_free(impl_->poll);
    }
}

PublishResult AvahiServiceAdvertiser::publish(const ServiceDescription& service, EventHandler onEvent) {
    if (auto problem = serviceDescriptionProblem(service)) return {0, problem};
    if (!avahi_is_valid_service_type_strict(service.type.c_str()) ||
        !avahi_is_valid_service_name(service.name.c_str())) {
        return {0, std::string("invalid service name or type")};
    }
    if (!impl_->poll) return {0, std::string("the Avahi event loop could not be started")};

    Impl::PollLock lock(impl_->poll);
    if (auto error = impl_->ensureClient()) return {0, error};

    auto entry = std::make_unique<Impl::Entry>();
    entry->owner = impl_.get();
    entry->id = impl_->nextID++;
    entry->service = service;
    entry->onEvent = std::move(onEvent);
    Impl::Entry& stored = *entry;
    impl_->entries.emplace(stored.id, std::move(entry));

    // While the daemon registers its own host name the service waits for the running state.
    if (avahi_client_get_state(impl_->client) == AVAHI_CLIENT_S_RUNNING) {
        if (auto error = impl_->registerEntry(stored)) {
            if (stored.group) avahi_entry_group_free(stored.group);
            impl_->entries.erase(stored.id);
            return {0, error};
        }
    }
    return {stored.id, std::nullopt};
}

AdvertiserResult AvahiServiceAdvertiser::updateTXTRecord(ServiceAdvertisementID id,
                                                         const ServiceTXTRecord& txt) {
    if (auto problem = txtRecordProblem(txt)) return {problem};
    if (!impl_->poll) return {std::string("the Avahi event loop could not be started")};

    Impl::PollLock lock(impl_->poll);
    auto found = impl_->entries.find(id);
    if (found == impl_->entries.end()) return {std::string("unknown service")};
    Impl::Entry& entry = *found->second;
    if (entry.failure) return {"service is not advertised: " + *entry.failure};
    entry.service.txt = txt;
    if (!entry.committed) return {};  // registered with the new record once the daemon runs

    AvahiStringList* list = makeStringList(txt);
    int result = avahi_entry_group_update_service_txt_strlst(entry.group, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC,
                                                             AvahiPublishFlags(0), entry.service.name.c_str(),
                                                             entry.service.type.c_str(), nullptr, list);
    avahi_string_list_free(list);
    if (result < 0) return {avahiErrorText(result)};
    return {};
}

void AvahiServiceAdvertiser::withdraw(ServiceAdvertisementID id) {
    if (!impl_->poll) return;
    Impl::PollLock lock(impl_->poll);
    auto found = impl_->entries.find(id);
    if (found == impl_->entries.end()) return;
    if (found->second->group) avahi_entry_group_free(found->second->group);
    impl_->entries.erase(found);
}

}  // namespace tavlin
