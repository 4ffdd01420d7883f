#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/owned_descriptor.h"
#include "base/serial_queue.h"
#include "camera-extension/host/camera_host.h"
#include "camera-extension/host/v4l2/descriptor_watch.h"
#include "camera-extension/host/v4l2/loopback_discovery.h"

namespace tavlin::camhost {

struct V4l2HostOptions {
    VideoDeviceTree tree;
    std::string procRoot = "/proc";
    std::shared_ptr<VideoNodeOpener> opener = std::make_shared<DeviceNodeOpener>();
    // This program: its own descriptor on the node is no reader. 0: the running process.
    int32_t ownPid = 0;
};

// The camera host of a Linux desktop: the source stream goes to a v4l2loopback device as YU12
// frames, and the programs reading that device are the source stream's clients. Readers come from
// the driver's client count where it reports one; else from the processes holding the node open,
// counted 0.5 s after each open or close, so a program that only lists cameras is no reader.
class V4l2CameraHost final : public CameraHost {
  public:
    static constexpr double readerConfirmSeconds = 0.5;
    // The near-black grey of the frame written on opening.
    static constexpr uint8_t standbyLuma = 20;

    V4l2CameraHost(std::shared_ptr<Clock> clock, V4l2HostOptions options = {});
    ~V4l2CameraHost() override;

    // Looks for the loopback device again (after an activation or deactivation); true when the host
    // now has one.
    bool rescan();
    // Closes the device node (before the device or its module is changed) until the next rescan.
    void release();
    bool hasOutputDevice() const;
    // Lets go of the extension before it goes: no reader is followed or started afterwards, and
    // reader work under way has finished when this returns.
    void detach();
    std::string devicePath() const;

    uint64_t writtenFrames() const { return written_.load(); }
    uint64_t droppedFrames() const { return dropped_.load(); }
    size_t readers() const;
    // Opens and closes of the node seen so far.
    uint64_t nodeEvents() const { return nodeEvents_.load(); }
    // Waits for the reader work queued so far.
    void settleReaders() { readerQueue_->drain(); }

  protected:
    void deliver(ExtensionStream& stream, const SampleBufferRef& sample, uint64_t hostTimeNs) override;

  private:
    struct Output {
        std::string path;
        std::unique_ptr<VideoNode> node;
        int width = 0;
        int height = 0;
        std::vector<uint8_t> frame;
    };

    void closeOutput();
    // Stops following and closes the node; the rescan lock is held.
    void releaseLocked();
    std::shared_ptr<ExtensionStream> sourceStream() const;
    void writeFrame(Output& output, const PixelBuffer* picture);
    void watchNode(const std::string& path);
    void stopWatching();
    void checkReaders();
    void applyReaders(const std::set<int32_t>& pids);
    void applyUsageCount(uint32_t count);
    void startReader(ClientRef client);
    void stopReader(const ClientRef& client);

    V4l2HostOptions options_;
    int32_t ownPid_;
    // One look for the device at a time (start-up, activation and deactivation may ask together).
    std::mutex rescanMutex_;
    mutable std::mutex outputMutex_;
    std::unique_ptr<Output> output_;
    std::atomic<uint64_t> written_{0};
    std::atomic<uint64_t> dropped_{0};
    std::atomic<uint64_t> nodeEvents_{0};

    // Readers, touched only on the reader queue (the count is read under the mutex).
    mutable std::mutex readersMutex_;
    std::map<int32_t, ClientRef> readerClients_;
    std::vector<ClientRef> usageClients_;

    OwnedDescriptor inotify_;
    DescriptorWatch nodeWatch_;
    std::unique_ptr<SerialQueue> readerQueue_;
};

}  // namespace tavlin::camhost
