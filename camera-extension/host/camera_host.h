#pragma once

#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "camera-extension/host/extension_objects.h"

namespace tavlin::camhost {

// The host an extension runs in, inside this process: it connects clients, starts and stops streams
// for them, keeps each feeding client's buffer queue (what a sink consumes) and hands what source
// streams send to `deliver`, which a concrete host carries to its readers.
class CameraHost : public ExtensionHost {
  public:
    // Clients are identified through the /proc tree at `procRoot`.
    explicit CameraHost(std::shared_ptr<Clock> clock, std::string procRoot = "/proc");
    ~CameraHost() override;

    // The provider to serve; set once, after the extension has built it.
    void serve(std::shared_ptr<ExtensionProvider> provider);
    std::shared_ptr<ExtensionProvider> provider() const;

    // A process connects; none when it is gone or the provider refuses it.
    ClientRef connectClient(int32_t pid);
    // A client the caller identified itself (a reader the driver only counts); its id is assigned here.
    ClientRef connectClient(Client prepared);
    // Ends the client's streams and tells the provider.
    void disconnectClient(const ClientRef& client);

    // None on success; an unauthorised client gets an error without the stream being started.
    std::optional<HostError> startStream(const ClientRef& client, ExtensionStream& stream);
    void stopStream(const ClientRef& client, ExtensionStream& stream);

    // A feeding client's queue: false when full. A waiting consume takes the buffer at once.
    bool enqueue(const ClientRef& client, SampleBufferRef sample);
    size_t queued(const ClientRef& client) const;
    static constexpr size_t feedQueueCapacity = 3;

    // ExtensionHost.
    std::shared_ptr<Clock> clock() override { return clock_; }
    std::optional<HostError> deviceAdded(ExtensionDevice& device) override;
    std::optional<HostError> streamAdded(ExtensionDevice&, ExtensionStream&) override { return std::nullopt; }
    void send(ExtensionStream& stream, SampleBufferRef sample, uint64_t hostTimeNs) override;
    void consume(ExtensionStream& stream, const ClientRef& client, ConsumeCompletion completion) override;
    void scheduledOutputChanged(ExtensionStream&, ScheduledOutput output) override;
    std::vector<ClientRef> streamingClients(const ExtensionStream& stream) override;

    uint64_t scheduledOutputs() const;
    // The consumes waiting for a buffer.
    size_t pendingConsumes() const;

  protected:
    // Carries one picture of a source stream to its readers.
    virtual void deliver(ExtensionStream& stream, const SampleBufferRef& sample, uint64_t hostTimeNs) = 0;
    // A device joins the host; an error refuses it.
    virtual std::optional<HostError> admitDevice(ExtensionDevice&) { return std::nullopt; }

  private:
    struct Feed {
        std::deque<SampleBufferRef> buffers;
        uint64_t nextSequence = 0;
    };
    struct Waiting {
        ClientRef client;
        ConsumeCompletion completion;
    };

    std::shared_ptr<Clock> clock_;
    const std::string procRoot_;
    mutable std::mutex mutex_;
    std::shared_ptr<ExtensionProvider> provider_;
    uint64_t nextClient_ = 1;
    std::map<const ExtensionStream*, std::vector<ClientRef>> streaming_;
    std::map<std::string, Feed> feeds_;
    std::vector<Waiting> waiting_;
    uint64_t scheduledOutputs_ = 0;
};

}  // namespace tavlin::camhost
