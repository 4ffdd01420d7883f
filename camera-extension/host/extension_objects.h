#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/clock.h"
#include "camera-extension/host/host_types.h"

namespace tavlin::camhost {

class ExtensionDevice;
class ExtensionStream;

// What an extension's objects answer to the host. Each is implemented by the extension.
class ProviderSource {
  public:
    virtual ~ProviderSource() = default;
    virtual bool connectClient(const ClientRef& client) = 0;
    virtual void disconnectClient(const ClientRef& client) = 0;
    virtual PropertySet availableProperties() const = 0;
    virtual PropertyValues providerProperties(const PropertySet& requested) const = 0;
    virtual bool setProviderProperties(const PropertyValues& values) = 0;
};

class DeviceSource {
  public:
    virtual ~DeviceSource() = default;
    virtual PropertySet availableProperties() const = 0;
    virtual PropertyValues deviceProperties(const PropertySet& requested) const = 0;
    virtual bool setDeviceProperties(const PropertyValues& values) = 0;
};

class StreamSource {
  public:
    virtual ~StreamSource() = default;
    virtual std::vector<StreamFormat> formats() const = 0;
    virtual PropertySet availableProperties() const = 0;
    virtual PropertyValues streamProperties(const PropertySet& requested) const = 0;
    virtual bool setStreamProperties(const PropertyValues& values) = 0;
    virtual bool authorizedToStartStream(const ClientRef& client) = 0;
    // None on success.
    virtual std::optional<HostError> startStream() = 0;
    virtual std::optional<HostError> stopStream() = 0;
};

// The host side: what carries the streams' pictures to and from other processes. A Linux host writes
// the source stream to a loopback device; the tests' host records it.
class ExtensionHost {
  public:
    virtual ~ExtensionHost() = default;
    // Host time, from the host's clock.
    virtual std::shared_ptr<Clock> clock() = 0;
    uint64_t hostTimeNs() { return nanoseconds(clock()->monotonic()); }
    static uint64_t nanoseconds(double seconds) { return seconds > 0 ? uint64_t(seconds * 1e9) : 0; }

    // A provider asks to publish a device, a device to carry a stream; an error refuses it.
    virtual std::optional<HostError> deviceAdded(ExtensionDevice& device) = 0;
    virtual std::optional<HostError> streamAdded(ExtensionDevice& device, ExtensionStream& stream) = 0;
    // A source stream sends a picture to its readers.
    virtual void send(ExtensionStream& stream, SampleBufferRef sample, uint64_t hostTimeNs) = 0;
    // A sink stream takes the next buffer the client queued; the completion may run on any thread,
    // now or later.
    virtual void consume(ExtensionStream& stream, const ClientRef& client, ConsumeCompletion completion) = 0;
    virtual void scheduledOutputChanged(ExtensionStream& stream, ScheduledOutput output) = 0;
    // The clients that started this stream, in the order they started.
    virtual std::vector<ClientRef> streamingClients(const ExtensionStream& stream) = 0;
};

class ExtensionStream {
  public:
    ExtensionStream(ExtensionHost& host, std::string localizedName, std::string streamID,
                    StreamDirection direction, StreamSource& source)
        : host_(host),
          name_(std::move(localizedName)),
          id_(std::move(streamID)),
          direction_(direction),
          source_(source) {}

    const std::string& localizedName() const { return name_; }
    const std::string& streamID() const { return id_; }
    StreamDirection direction() const { return direction_; }
    StreamSource& source() const { return source_; }

    void send(SampleBufferRef sample, uint64_t hostTimeNs) {
        host_.send(*this, std::move(sample), hostTimeNs);
    }
    void consumeSampleBuffer(const ClientRef& client, ConsumeCompletion completion) {
        host_.consume(*this, client, std::move(completion));
    }
    void notifyScheduledOutputChanged(ScheduledOutput output) { host_.scheduledOutputChanged(*this, output); }
    std::vector<ClientRef> streamingClients() const { return host_.streamingClients(*this); }

  private:
    ExtensionHost& host_;
    std::string name_;
    std::string id_;
    StreamDirection direction_;
    StreamSource& source_;
};

class ExtensionDevice {
  public:
    ExtensionDevice(ExtensionHost& host, std::string localizedName, std::string deviceID,
                    std::string legacyDeviceID, DeviceSource& source)
        : host_(host),
          name_(std::move(localizedName)),
          id_(std::move(deviceID)),
          legacyID_(std::move(legacyDeviceID)),
          source_(source) {}

    const std::string& localizedName() const { return name_; }
    const std::string& deviceID() const { return id_; }
    const std::string& legacyDeviceID() const { return legacyID_; }
    DeviceSource& source() const { return source_; }

    std::optional<HostError> addStream(std::shared_ptr<ExtensionStream> stream);
    std::vector<std::shared_ptr<ExtensionStream>> streams() const;

  private:
    ExtensionHost& host_;
    std::string name_;
    std::string id_;
    std::string legacyID_;
    DeviceSource& source_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ExtensionStream>> streams_;
};

class ExtensionProvider {
  public:
    ExtensionProvider(ExtensionHost& host, ProviderSource& source) : host_(host), source_(source) {}

    ProviderSource& source() const { return source_; }
    std::optional<HostError> addDevice(std::shared_ptr<ExtensionDevice> device);
    std::vector<std::shared_ptr<ExtensionDevice>> devices() const;

  private:
    ExtensionHost& host_;
    ProviderSource& source_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<ExtensionDevice>> devices_;
};

}  // namespace tavlin::camhost
