#include "camera-extension/host/camera_host.h"

#include <algorithm>

#include "platform/process_info.h"

namespace tavlin::camhost {

CameraHost::CameraHost(std::shared_ptr<Clock> clock, std::string procRoot)
    : clock_(std::move(clock)), procRoot_(std::move(procRoot)) {}

CameraHost::~CameraHost() = default;

void CameraHost::serve(std::shared_ptr<ExtensionProvider> provider) {
    std::lock_guard lock(mutex_);
    provider_ = std::move(provider);
}

std::shared_ptr<ExtensionProvider> CameraHost::provider() const {
    std::lock_guard lock(mutex_);
    return provider_;
}

ClientRef CameraHost::connectClient(int32_t pid) {
    const auto info = platform::processInfoIn(pid, procRoot_);
    if (!info) return nullptr;
    Client client;
    client.pid = pid;
    client.uid = info->uid;
    client.executable = info->executable;
    return connectClient(std::move(client));
}

ClientRef CameraHost::connectClient(Client prepared) {
    auto provider = this->provider();
    if (!provider) return nullptr;
    auto client = std::make_shared<Client>(std::move(prepared));
    {
        std::lock_guard lock(mutex_);
        client->clientID = "client-" + std::to_string(nextClient_++);
    }
    if (!provider->source().connectClient(client)) return nullptr;
    return client;
}

void CameraHost::disconnectClient(const ClientRef& client) {
    if (!client) return;
    std::vector<ExtensionStream*> started;
    std::vector<Waiting> dropped;
    {
        std::lock_guard lock(mutex_);
        for (auto& [stream, clients] : streaming_)
            if (std::find(clients.begin(), clients.end(), client) != clients.end())
                started.push_back(const_cast<ExtensionStream*>(stream));
        feeds_.erase(client->clientID);
        auto gone = std::stable_partition(waiting_.begin(), waiting_.end(),
                                          [&](const Waiting& w) { return w.client != client; });
        std::move(gone, waiting_.end(), std::back_inserter(dropped));
        waiting_.erase(gone, waiting_.end());
    }
    for (auto* stream : started) stopStream(client, *stream);
    if (auto provider = this->provider()) provider->source().disconnectClient(client);
    for (auto& waiting : dropped) {
        ConsumeResult result;
        result.error = HostError{"camhost", -2, "Client disconnected"};
        waiting.completion(std::move(result));
    }
}

std::optional<HostError> CameraHost::startStream(const ClientRef& client, ExtensionStream& stream) {
    if (!client || !stream.source().authorizedToStartStream(client))
        return HostError{"camhost", -3, "Client not authorized"};
    {
        std::lock_guard lock(mutex_);
        auto& clients = streaming_[&stream];
        if (std::find(clients.begin(), clients.end(), client) != clients.end()) return std::nullopt;
        clients.push_back(client);
    }
    auto error = stream.source().startStream();
    if (error) {
        std::lock_guard lock(mutex_);
        auto& clients = streaming_[&stream];
        clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
    }
    return error;
}

void CameraHost::stopStream(const ClientRef& client, ExtensionStream& stream) {
    {
        std::lock_guard lock(mutex_);
        auto& clients = streaming_[&stream];
        const auto at = std::find(clients.begin(), clients.end(), client);
        if (at == clients.end()) return;
        clients.erase(at);
    }
    stream.source().stopStream();
}

bool CameraHost::enqueue(const ClientRef& client, SampleBufferRef sample) {
    if (!client || !sample) return false;
    ConsumeCompletion completion;
    ConsumeResult result;
    {
        std::lock_guard lock(mutex_);
        auto& feed = feeds_[client->clientID];
        const auto waiting = std::find_if(waiting_.begin(), waiting_.end(),
                                          [&](const Waiting& w) { return w.client == client; });
        if (waiting != waiting_.end()) {
            completion = std::move(waiting->completion);
            waiting_.erase(waiting);
            result.sample = std::move(sample);
            result.sequenceNumber = feed.nextSequence++;
        } else {
            if (feed.buffers.size() >= feedQueueCapacity) return false;
            feed.buffers.push_back(std::move(sample));
            return true;
        }
    }
    completion(std::move(result));
    return true;
}

size_t CameraHost::queued(const ClientRef& client) const {
    std::lock_guard lock(mutex_);
    const auto feed = client ? feeds_.find(client->clientID) : feeds_.end();
    return feed == feeds_.end() ? 0 : feed->second.buffers.size();
}

std::optional<HostError> CameraHost::deviceAdded(ExtensionDevice& device) {
    return admitDevice(device);
}

void CameraHost::send(ExtensionStream& stream, SampleBufferRef sample, uint64_t hostTimeNs) {
    deliver(stream, sample, hostTimeNs);
}

void CameraHost::consume(ExtensionStream&, const ClientRef& client, ConsumeCompletion completion) {
    ConsumeResult result;
    {
        std::lock_guard lock(mutex_);
        auto& feed = feeds_[client ? client->clientID : std::string()];
        if (feed.buffers.empty()) {
            // Completed by the next enqueue, so an idle feeder costs no polling.
            waiting_.push_back({client, std::move(completion)});
            return;
        }
        result.sample = std::move(feed.buffers.front());
        feed.buffers.pop_front();
        result.sequenceNumber = feed.nextSequence++;
        result.moreWaiting = !feed.buffers.empty();
    }
    completion(std::move(result));
}

void CameraHost::scheduledOutputChanged(ExtensionStream&, ScheduledOutput) {
    std::lock_guard lock(mutex_);
    ++scheduledOutputs_;
}

std::vector<ClientRef> CameraHost::streamingClients(const ExtensionStream& stream) {
    std::lock_guard lock(mutex_);
    const auto found = streaming_.find(&stream);
    return found == streaming_.end() ? std::vector<ClientRef>{} : found->second;
}

uint64_t CameraHost::scheduledOutputs() const {
    std::lock_guard lock(mutex_);
    return scheduledOutputs_;
}

size_t CameraHost::pendingConsumes() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
}

}  // namespace tavlin::camhost
