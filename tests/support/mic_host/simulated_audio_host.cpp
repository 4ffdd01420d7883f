#include "tests/support/mic_host/simulated_audio_host.h"

#include <chrono>
#include <cstring>

#include "mic-driver/driver_state.h"

namespace tavlin::test {

using namespace tavlin::hal;

SimulatedAudioHost::SimulatedAudioHost(AudioServerPlugInFactory factory)
    : factory_(factory), host_{makeHostInterface(propertiesChanged), this} {}

SimulatedAudioHost::~SimulatedAudioHost() {
    if (!driver_) return;
    std::map<AudioObjectID, int> clients;
    {
        std::lock_guard lock(mutex_);
        clients.swap(clients_);
    }
    for (const auto& [device, count] : clients)
        for (int i = 0; i < count; ++i) calls().StopIO(driver_, device, 0);
    calls().Release(driver_);
}

bool SimulatedAudioHost::load() {
    driver_ = queryDriver(factory_);
    return driver_ != nullptr;
}

OSStatus SimulatedAudioHost::initialize() {
    return calls().Initialize(driver_, &host_.calls);
}

SimulatedAudioHost::Reply SimulatedAudioHost::get(AudioObjectID object, uint32_t selector, uint32_t scope,
                                                  uint32_t room, std::span<const uint8_t> qualifier) const {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    // A little more than offered, so that a write past `room` would show.
    std::vector<uint8_t> buffer(size_t(room) + 16, 0xEE);
    uint32_t size = 0xFFFFFFFF;
    Reply reply;
    reply.status =
        calls().GetPropertyData(driver_, object, 0, &address, uint32_t(qualifier.size()),
                                qualifier.empty() ? nullptr : qualifier.data(), room, &size, buffer.data());
    reply.size = size;
    if (reply.status == 0 && size <= room) reply.data.assign(buffer.begin(), buffer.begin() + size);
    return reply;
}

SimulatedAudioHost::Reply SimulatedAudioHost::get(AudioObjectID object, uint32_t selector,
                                                  uint32_t scope) const {
    const AudioObjectPropertyAddress address{selector, scope, kAudioObjectPropertyElementMain};
    uint32_t room = 0;
    if (const OSStatus status = calls().GetPropertyDataSize(driver_, object, 0, &address, 0, nullptr, &room))
        return Reply{status, 0, {}};
    return get(object, selector, scope, room);
}

std::vector<AudioObjectID> SimulatedAudioHost::list(AudioObjectID object, uint32_t selector,
                                                    uint32_t scope) const {
    const Reply reply = get(object, selector, scope);
    std::vector<AudioObjectID> ids(reply.status == 0 ? reply.size / 4 : 0);
    if (!ids.empty()) std::memcpy(ids.data(), reply.data.data(), ids.size() * 4);
    return ids;
}

std::optional<std::string> SimulatedAudioHost::string(AudioObjectID object, uint32_t selector) const {
    const auto reference = value<CFStringRef>(object, selector);
    if (!reference || *reference == nullptr) return std::nullopt;
    return std::string((*reference)->text);
}

OSStatus SimulatedAudioHost::set(AudioObjectID object, uint32_t selector, const void* data, uint32_t size) {
    const AudioObjectPropertyAddress address{selector, kAudioObjectPropertyScopeGlobal,
                                             kAudioObjectPropertyElementMain};
    return calls().SetPropertyData(driver_, object, 0, &address, 0, nullptr, size, data);
}

std::vector<AudioObjectID> SimulatedAudioHost::objects() const {
    std::vector<AudioObjectID> found{1};
    for (size_t i = 0; i < found.size(); ++i)
        for (AudioObjectID owned : list(found[i], fourCC("ownd"))) found.push_back(owned);
    return found;
}

AudioObjectID SimulatedAudioHost::deviceForUID(const char* uid) const {
    const CFConstString text{uid};
    const CFStringRef reference = &text;
    uint8_t qualifier[sizeof reference];
    std::memcpy(qualifier, &reference, sizeof reference);
    const Reply reply = get(1, fourCC("uidd"), kAudioObjectPropertyScopeGlobal, 4, qualifier);
    AudioObjectID device = 0;
    if (reply.status == 0 && reply.size == 4) std::memcpy(&device, reply.data.data(), 4);
    return device;
}

std::vector<SimulatedAudioHost::Notification> SimulatedAudioHost::notifications() const {
    std::lock_guard lock(mutex_);
    return notifications_;
}

void SimulatedAudioHost::clearNotifications() {
    std::lock_guard lock(mutex_);
    notifications_.clear();
}

OSStatus SimulatedAudioHost::propertiesChanged(AudioServerPlugInHostRef host, AudioObjectID object,
                                               uint32_t count, const AudioObjectPropertyAddress* addresses) {
    auto* self = reinterpret_cast<const Host*>(host)->owner;
    std::lock_guard lock(self->mutex_);
    self->notifications_.push_back({object, {addresses, addresses + count}});
    return 0;
}

OSStatus SimulatedAudioHost::startIO(AudioObjectID device) {
    const OSStatus status = calls().StartIO(driver_, device, nextClientID_.fetch_add(1));
    if (status == 0) {
        std::lock_guard lock(mutex_);
        ++clients_[device];
    }
    return status;
}

OSStatus SimulatedAudioHost::stopIO(AudioObjectID device) {
    const OSStatus status = calls().StopIO(driver_, device, 0);
    std::lock_guard lock(mutex_);
    auto it = clients_.find(device);
    if (status == 0 && it != clients_.end() && --it->second == 0) clients_.erase(it);
    return status;
}

bool SimulatedAudioHost::runningSomewhere(AudioObjectID device) const {
    std::lock_guard lock(mutex_);
    return clients_.count(device) != 0;
}

void SimulatedAudioHost::writeMix(AudioObjectID device, std::span<float> samples) {
    runIOOperation(driver_, device, kAudioServerPlugInIOOperationWriteMix, samples.data(),
                   uint32_t(samples.size()));
}

void SimulatedAudioHost::readInput(AudioObjectID device, std::span<float> samples) {
    runIOOperation(driver_, device, kAudioServerPlugInIOOperationReadInput, samples.data(),
                   uint32_t(samples.size()));
}

PacedIOThread::PacedIOThread(uint32_t frames, std::function<void(std::span<float>)> cycle) {
    thread_ = std::thread([this, frames, cycle = std::move(cycle)] {
        std::vector<float> buffer(frames);
        const auto period = std::chrono::nanoseconds(int64_t(frames) * 1000000000 / 48000);
        auto next = std::chrono::steady_clock::now();
        while (running_.load()) {
            cycle(buffer);
            {
                std::lock_guard lock(cyclesMutex_);
                cycles_.fetch_add(1);
            }
            cycled_.notify_all();
            next += period;
            std::this_thread::sleep_until(next);
        }
    });
}

PacedIOThread::~PacedIOThread() {
    stop();
}

bool PacedIOThread::waitForCycles(uint64_t count, std::chrono::milliseconds bound) {
    std::unique_lock lock(cyclesMutex_);
    return cycled_.wait_for(lock, bound, [&] { return cycles_.load() >= count; });
}

void PacedIOThread::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void resetDriverState() {
    using namespace tavlin::corvane_mic;
    gPlugInRefCount.store(0);
    gPlugInHost = nullptr;
    gTimebaseNumer = 1;
    gTimebaseDenom = 1;
    gHostTicksPerFrame = 0;
    for (DeviceClock* clock : {&gMicClock, &gFeedClock}) {
        clock->runningClients.store(0);
        clock->anchorHostTime.store(0);
        clock->anchorSequence.store(2);
    }
    std::memset(gRingSamples, 0, sizeof gRingSamples);
    gRingWritePos.store(0);
    gRingReadPos.store(0);
    gFeedSessionStartPos.store(0);
    gLastFeedHostTime.store(0);
    gMicNeedsResync.store(1);
    gLastOutputSample = 0;
    gMicVolumeScalar.store(1.0f);
    gMicMuted.store(0);
}

}  // namespace tavlin::test
