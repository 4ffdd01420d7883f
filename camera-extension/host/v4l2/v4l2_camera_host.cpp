#include "camera-extension/host/v4l2/v4l2_camera_host.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "camera-extension/host/v4l2/proc_readers.h"

namespace tavlin::camhost {

namespace {

// NV12 (interleaved chroma) to YU12 (Y, then all of U, then all of V), rows packed.
void nv12ToYu12(const PixelBuffer& from, uint8_t* to) {
    const int width = from.width();
    const int height = from.height();
    for (int row = 0; row < height; ++row)
        std::memcpy(to + size_t(row) * size_t(width),
                    from.plane(0) + size_t(row) * size_t(from.bytesPerRow(0)), size_t(width));
    uint8_t* u = to + size_t(width) * size_t(height);
    uint8_t* v = u + size_t(width / 2) * size_t(height / 2);
    for (int row = 0; row < height / 2; ++row) {
        const uint8_t* pairs = from.plane(1) + size_t(row) * size_t(from.bytesPerRow(1));
        for (int x = 0; x < width / 2; ++x) {
            *u++ = pairs[2 * x];
            *v++ = pairs[2 * x + 1];
        }
    }
}

}  // namespace

V4l2CameraHost::V4l2CameraHost(std::shared_ptr<Clock> clock, V4l2HostOptions options)
    : CameraHost(clock, options.procRoot),
      options_(std::move(options)),
      ownPid_(options_.ownPid > 0 ? options_.ownPid : int32_t(::getpid())),
      readerQueue_(std::make_unique<SerialQueue>("com.oxenfold.tavlin.mac.camera.readers", clock)) {}

V4l2CameraHost::~V4l2CameraHost() {
    stopWatching();
    // Closing the node joins its event thread, which posts to the reader queue: the queue goes last.
    closeOutput();
    readerQueue_.reset();
}

bool V4l2CameraHost::rescan() {
    std::lock_guard rescanning(rescanMutex_);
    releaseLocked();
    auto found = findLoopbackDevice(options_.tree, *options_.opener);
    if (!found) return false;

    auto output = std::make_unique<Output>();
    output->path = found->path;
    output->node = std::move(found->node);
    // Loopback readers cannot choose a format: the source stream's first one is the device's.
    output->width = 1920;
    output->height = 1080;
    if (auto stream = sourceStream()) {
        const auto formats = stream->source().formats();
        if (!formats.empty()) {
            output->width = formats.front().description.width;
            output->height = formats.front().description.height;
        }
    }
    output->frame.resize(size_t(output->width) * size_t(output->height) * 3 / 2);
    output->node->setOutputFormat(output->width, output->height);
    // One frame at once, so the device has a format and programs list the camera.
    writeFrame(*output, nullptr);
    const std::string path = output->path;
    VideoNode* node = output->node.get();
    {
        std::lock_guard lock(outputMutex_);
        output_ = std::move(output);
    }
    const bool counted = node->watchClientUsage(
        [this](uint32_t count) { readerQueue_->async([this, count] { applyUsageCount(count); }); });
    if (!counted) watchNode(path);
    return true;
}

void V4l2CameraHost::release() {
    std::lock_guard rescanning(rescanMutex_);
    releaseLocked();
}

void V4l2CameraHost::releaseLocked() {
    stopWatching();
    closeOutput();
    // Readers of a device we no longer hold are no readers any more.
    readerQueue_->async([this] {
        applyReaders({});
        applyUsageCount(0);
    });
}

void V4l2CameraHost::detach() {
    std::lock_guard rescanning(rescanMutex_);
    stopWatching();
    serve(nullptr);
    readerQueue_->drain();
}

bool V4l2CameraHost::hasOutputDevice() const {
    std::lock_guard lock(outputMutex_);
    return output_ != nullptr;
}

std::string V4l2CameraHost::devicePath() const {
    std::lock_guard lock(outputMutex_);
    return output_ ? output_->path : std::string();
}

size_t V4l2CameraHost::readers() const {
    std::lock_guard lock(readersMutex_);
    return readerClients_.size() + usageClients_.size();
}

void V4l2CameraHost::closeOutput() {
    std::unique_ptr<Output> closing;
    std::lock_guard lock(outputMutex_);
    closing = std::move(output_);
}

std::shared_ptr<ExtensionStream> V4l2CameraHost::sourceStream() const {
    auto provider = this->provider();
    if (!provider) return nullptr;
    for (const auto& device : provider->devices())
        for (const auto& stream : device->streams())
            if (stream->direction() == StreamDirection::source) return stream;
    return nullptr;
}

void V4l2CameraHost::deliver(ExtensionStream& stream, const SampleBufferRef& sample, uint64_t) {
    if (stream.direction() != StreamDirection::source || !sample || !sample->image) return;
    std::lock_guard lock(outputMutex_);
    if (!output_) return;
    // The device's format is fixed while readers hold it; a picture of another size (a frame the
    // scaler could not fit) is dropped rather than sent misshapen.
    if (sample->image->width() != output_->width || sample->image->height() != output_->height) {
        ++dropped_;
        return;
    }
    writeFrame(*output_, sample->image.get());
}

void V4l2CameraHost::writeFrame(Output& output, const PixelBuffer* picture) {
    if (picture) {
        nv12ToYu12(*picture, output.frame.data());
    } else {
        const size_t luma = size_t(output.width) * size_t(output.height);
        std::memset(output.frame.data(), standbyLuma, luma);
        std::memset(output.frame.data() + luma, 128, output.frame.size() - luma);
    }
    // A reader that does not keep up loses frames; the camera never waits for it.
    if (output.node->write(output.frame.data(), output.frame.size()) == VideoNode::WriteResult::written)
        ++written_;
    else
        ++dropped_;
}

void V4l2CameraHost::watchNode(const std::string& path) {
    inotify_.reset(::inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
    if (!inotify_ || ::inotify_add_watch(inotify_.get(), path.c_str(), IN_OPEN | IN_CLOSE) < 0) {
        inotify_.reset();
        return;
    }
    nodeWatch_.start(inotify_.get(), POLLIN, [this] {
        alignas(inotify_event) char events[4096];
        uint64_t seen = 0;
        ssize_t got;
        while ((got = ::read(inotify_.get(), events, sizeof events)) > 0) {
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                at += ssize_t(sizeof(inotify_event) + event->len);
                ++seen;
            }
        }
        if (seen == 0) return true;
        // Counted once things have settled: a program that opens the camera only to list it has
        // closed it again by then.
        readerQueue_->asyncAfter(std::chrono::milliseconds(int(readerConfirmSeconds * 1000)),
                                 [this] { checkReaders(); });
        nodeEvents_ += seen;
        return true;
    });
}

void V4l2CameraHost::stopWatching() {
    nodeWatch_.stop();
    inotify_.reset();
}

void V4l2CameraHost::checkReaders() {
    const std::string path = devicePath();
    applyReaders(path.empty() ? std::set<int32_t>{} : processesHolding(path, options_.procRoot, ownPid_));
}

void V4l2CameraHost::applyReaders(const std::set<int32_t>& pids) {
    std::vector<ClientRef> gone;
    std::vector<int32_t> fresh;
    {
        std::lock_guard lock(readersMutex_);
        for (auto it = readerClients_.begin(); it != readerClients_.end();) {
            if (pids.count(it->first)) {
                ++it;
                continue;
            }
            gone.push_back(it->second);
            it = readerClients_.erase(it);
        }
        for (const int32_t pid : pids)
            if (!readerClients_.count(pid)) fresh.push_back(pid);
    }
    for (const auto& client : gone) stopReader(client);
    for (const int32_t pid : fresh) {
        auto client = connectClient(pid);
        if (!client) {
            Client unknown;
            unknown.pid = pid;
            client = connectClient(std::move(unknown));
        }
        if (!client) continue;
        {
            std::lock_guard lock(readersMutex_);
            readerClients_[pid] = client;
        }
        startReader(client);
    }
}

void V4l2CameraHost::applyUsageCount(uint32_t count) {
    // The driver counts every open: our own writer is one of them.
    const size_t readers = count > 0 ? count - 1 : 0;
    while (true) {
        ClientRef client;
        bool add = false;
        {
            std::lock_guard lock(readersMutex_);
            if (usageClients_.size() == readers) return;
            add = usageClients_.size() < readers;
            if (!add) {
                client = usageClients_.back();
                usageClients_.pop_back();
            }
        }
        if (!add) {
            stopReader(client);
            continue;
        }
        client = connectClient(Client{});
        if (!client) return;
        {
            std::lock_guard lock(readersMutex_);
            usageClients_.push_back(client);
        }
        startReader(client);
    }
}

void V4l2CameraHost::startReader(ClientRef client) {
    if (auto stream = sourceStream()) startStream(client, *stream);
}

void V4l2CameraHost::stopReader(const ClientRef& client) {
    if (auto stream = sourceStream()) stopStream(client, *stream);
    disconnectClient(client);
}

}  // namespace tavlin::camhost
