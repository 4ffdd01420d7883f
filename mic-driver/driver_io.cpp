#include "mic-driver/driver_io.h"

#include <cstring>

#include "mic-driver/corvane_mic.h"
#include "mic-driver/driver_state.h"

namespace tavlin::corvane_mic {

namespace {

constexpr UInt64 kFreshnessLimitNanoseconds = 250000000;
constexpr UInt64 kLagAllowance = 3840;
constexpr UInt64 kReanchorBacklog = 960;
constexpr UInt32 kFadeLength = 32;

__extension__ typedef unsigned __int128 UInt128;

DeviceClock* clockOf(AudioObjectID device) {
    if (device == kObjectMicDevice) return &gMicClock;
    if (device == kObjectFeedDevice) return &gFeedClock;
    return nullptr;
}

class ClockLock {
  public:
    explicit ClockLock(DeviceClock& clock) : mutex_(clock.mutex) { pthread_mutex_lock(&mutex_); }
    ~ClockLock() { pthread_mutex_unlock(&mutex_); }
    ClockLock(const ClockLock&) = delete;
    ClockLock& operator=(const ClockLock&) = delete;

  private:
    pthread_mutex_t& mutex_;
};

bool feedIsFresh() {
    const UInt64 last = gLastFeedHostTime.load(std::memory_order_acquire);
    const UInt64 now = hostAbsoluteTime();
    if (last == 0) return false;
    if (now <= last) return true;
    const UInt128 elapsed = UInt128(now - last) * gTimebaseNumer / gTimebaseDenom;
    return elapsed <= kFreshnessLimitNanoseconds;
}

// Writes `count` samples fading from the last output sample to exactly 0, then `rest` zeros.
void fadeOut(Float32* samples, UInt32 count) {
    const UInt32 fade = count < kFadeLength ? count : kFadeLength;
    const Float32 from = gLastOutputSample;
    for (UInt32 k = 0; k < fade; ++k) samples[k] = (1.0f - Float32(k + 1) / Float32(fade)) * from;
    std::memset(samples + fade, 0, size_t(count - fade) * sizeof(Float32));
    gLastOutputSample = 0;
}

}  // namespace

void writeMix(const Float32* samples, UInt32 frames) {
    UInt64 position = gRingWritePos.load(std::memory_order_acquire);
    const UInt64 end = position + frames;
    // Of more than a ring's worth only the last ring's worth survives the overwrites.
    if (frames > kRingSize) {
        samples += frames - kRingSize;
        position = end - kRingSize;
    }
    while (position < end) {
        const UInt64 slot = position & kRingMask;
        UInt64 run = kRingSize - slot;
        if (run > end - position) run = end - position;
        std::memcpy(&gRingSamples[slot], samples, size_t(run) * sizeof(Float32));
        samples += run;
        position += run;
    }
    gRingWritePos.store(end, std::memory_order_release);
    gLastFeedHostTime.store(hostAbsoluteTime(), std::memory_order_release);
}

void readInput(Float32* samples, UInt32 frames) {
    const UInt64 n = frames;
    if (!feedIsFresh()) {
        if (gLastOutputSample == 0.0f)
            std::memset(samples, 0, size_t(n) * sizeof(Float32));
        else
            fadeOut(samples, frames);
        gMicNeedsResync.store(1);
        return;
    }
    const UInt64 w = gRingWritePos.load(std::memory_order_acquire);
    UInt64 r = gRingReadPos.load(std::memory_order_acquire);
    const bool resync = gMicNeedsResync.exchange(0) != 0;
    const UInt64 s = gFeedSessionStartPos.load(std::memory_order_acquire);

    UInt64 available = w >= r ? w - r : 0;
    const UInt64 cap = n < kRingSize / 2 ? kRingSize - n : kRingSize / 2;
    const UInt64 lagLimit = n + kLagAllowance < cap ? n + kLagAllowance : cap;
    if (resync || r < s || r > w || available > lagLimit) {
        const UInt64 keep = n + kReanchorBacklog < cap / 2 ? n + kReanchorBacklog : cap / 2;
        const UInt64 since = w >= s ? w - s : 0;
        available = since < keep ? since : keep;
        r = w - available;
    }

    const Float32 gain = gMicMuted.load() != 0 ? 0.0f : gMicVolumeScalar.load();
    const UInt64 m = available < n ? available : n;
    for (UInt64 i = 0; i < m;) {
        const UInt64 slot = (r + i) & kRingMask;
        UInt64 run = kRingSize - slot;
        if (run > m - i) run = m - i;
        for (UInt64 k = 0; k < run; ++k) samples[i + k] = gRingSamples[slot + k] * gain;
        i += run;
    }
    if (m > 0) gLastOutputSample = samples[m - 1];
    // A shortfall fades out and does not ask for a re-anchor.
    if (m < n) fadeOut(samples + m, UInt32(n - m));
    gRingReadPos.store(r + m, std::memory_order_release);
}

OSStatus CVStartIO(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, UInt32) {
    DeviceClock* clock = clockOf(inDeviceObjectID);
    if (clock == nullptr) return kAudioHardwareBadObjectError;
    ClockLock lock(*clock);
    if (clock->runningClients.load() == 0) {
        clock->anchorSequence.fetch_add(1);
        clock->anchorHostTime.store(hostAbsoluteTime());
        clock->anchorSequence.fetch_add(1);
        if (inDeviceObjectID == kObjectFeedDevice)
            gFeedSessionStartPos.store(gRingWritePos.load(std::memory_order_acquire),
                                       std::memory_order_release);
        gMicNeedsResync.store(1);
    }
    clock->runningClients.fetch_add(1);
    return 0;
}

OSStatus CVStopIO(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, UInt32) {
    DeviceClock* clock = clockOf(inDeviceObjectID);
    if (clock == nullptr) return kAudioHardwareBadObjectError;
    ClockLock lock(*clock);
    const UInt64 clients = clock->runningClients.load();
    if (clients > 0) clock->runningClients.store(clients - 1);
    const bool last = clients <= 1;
    if (last && inDeviceObjectID == kObjectFeedDevice) gLastFeedHostTime.store(0, std::memory_order_release);
    return 0;
}

OSStatus CVGetZeroTimeStamp(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, UInt32,
                            Float64* outSampleTime, UInt64* outHostTime, UInt64* outSeed) {
    const DeviceClock* clock = clockOf(inDeviceObjectID);
    if (clock == nullptr) return kAudioHardwareBadObjectError;
    UInt64 sequence = 0;
    UInt64 anchor = 0;
    for (;;) {
        sequence = clock->anchorSequence.load();
        if (sequence & 1) continue;
        anchor = clock->anchorHostTime.load();
        if (clock->anchorSequence.load() == sequence) break;
    }
    const UInt64 now = hostAbsoluteTime();
    if (anchor == 0) anchor = now;
    const Float64 period = gHostTicksPerFrame * Float64(kZeroTimeStampPeriod);
    UInt64 periods = 0;
    if (period > 0) periods = UInt64(Float64(now > anchor ? now - anchor : 0) / period);
    if (outSampleTime != nullptr) *outSampleTime = Float64(periods * kZeroTimeStampPeriod);
    if (outHostTime != nullptr) *outHostTime = anchor + UInt64(period * Float64(periods));
    if (outSeed != nullptr) *outSeed = sequence / 2;
    return 0;
}

OSStatus CVWillDoIOOperation(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, UInt32,
                             UInt32 inOperationID, Boolean* outWillDo, Boolean* outWillDoInPlace) {
    bool willDo =
        (inDeviceObjectID == kObjectMicDevice && inOperationID == kAudioServerPlugInIOOperationReadInput) ||
        (inDeviceObjectID == kObjectFeedDevice && inOperationID == kAudioServerPlugInIOOperationWriteMix);
    if (outWillDo != nullptr) *outWillDo = willDo;
    if (outWillDoInPlace != nullptr) *outWillDoInPlace = true;
    return 0;
}

OSStatus CVBeginIOOperation(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                            const AudioServerPlugInIOCycleInfo*) {
    return 0;
}

OSStatus CVDoIOOperation(AudioServerPlugInDriverRef, AudioObjectID inDeviceObjectID, AudioObjectID, UInt32,
                         UInt32 inOperationID, UInt32 inIOBufferFrameSize,
                         const AudioServerPlugInIOCycleInfo*, void* ioMainBuffer, void*) {
    if (ioMainBuffer == nullptr || inIOBufferFrameSize == 0) return 0;
    if (inDeviceObjectID == kObjectFeedDevice && inOperationID == kAudioServerPlugInIOOperationWriteMix)
        writeMix(static_cast<const Float32*>(ioMainBuffer), inIOBufferFrameSize);
    else if (inDeviceObjectID == kObjectMicDevice && inOperationID == kAudioServerPlugInIOOperationReadInput)
        readInput(static_cast<Float32*>(ioMainBuffer), inIOBufferFrameSize);
    return 0;
}

OSStatus CVEndIOOperation(AudioServerPlugInDriverRef, AudioObjectID, UInt32, UInt32, UInt32,
                          const AudioServerPlugInIOCycleInfo*) {
    return 0;
}

}  // namespace tavlin::corvane_mic
