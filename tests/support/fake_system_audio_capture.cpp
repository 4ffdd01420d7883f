#include "tests/support/fake_system_audio_capture.h"

namespace tavlin {

class FakeSystemAudioCapture::Tap final : public SystemAudioTap {
  public:
    Tap(std::shared_ptr<std::mutex> mutex, std::shared_ptr<State> state,
        std::shared_ptr<std::recursive_mutex> delivering, uint64_t id, std::string name)
        : mutex_(std::move(mutex)), state_(std::move(state)), delivering_(std::move(delivering)), id_(id),
          name_(std::move(name)) {}
    ~Tap() override {
        std::lock_guard calls(*delivering_);
        std::lock_guard lock(*mutex_);
        state_->taps.erase(id_);
        state_->lines.push_back("TEARDOWN " + name_);
    }
    std::optional<AudioStreamDescription> sourceFormat() override {
        std::lock_guard lock(*mutex_);
        return state_->format;
    }
    bool retargetMute(bool muteHost) override {
        std::lock_guard lock(*mutex_);
        state_->lines.push_back(std::string("RETARGET mute=") + (muteHost ? "1" : "0"));
        return state_->retargetAccepted;
    }

  private:
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<State> state_;
    std::shared_ptr<std::recursive_mutex> delivering_;
    uint64_t id_;
    std::string name_;
};

bool FakeSystemAudioCapture::available() const {
    std::lock_guard lock(*mutex_);
    return state_->available;
}

SystemAudioCapture::StartResult FakeSystemAudioCapture::start(const TapParameters& parameters,
                                                              BufferListCallback onBuffers, FormatChanged onFormat) {
    std::lock_guard lock(*mutex_);
    state_->lines.push_back("START " + parameters.tapName + " mute=" + (parameters.muteHost ? "1" : "0"));
    if (state_->startFailure) return {nullptr, *state_->startFailure};
    const uint64_t id = state_->nextID++;
    state_->taps[id] = {std::move(onBuffers), std::move(onFormat)};
    return {std::make_unique<Tap>(mutex_, state_, delivering_, id, parameters.tapName), {}};
}

uint64_t FakeSystemAudioCapture::addOutputListener(OutputListener listener) {
    std::lock_guard lock(*mutex_);
    const uint64_t id = state_->nextID++;
    state_->listeners[id] = std::move(listener);
    return id;
}

void FakeSystemAudioCapture::removeOutputListener(uint64_t id) {
    std::lock_guard calls(*delivering_);
    std::lock_guard lock(*mutex_);
    state_->listeners.erase(id);
}

void FakeSystemAudioCapture::setAvailable(bool available) {
    std::lock_guard lock(*mutex_);
    state_->available = available;
}

void FakeSystemAudioCapture::setStartFailure(std::optional<std::string> text) {
    std::lock_guard lock(*mutex_);
    state_->startFailure = std::move(text);
}

void FakeSystemAudioCapture::setRetargetAccepted(bool accepted) {
    std::lock_guard lock(*mutex_);
    state_->retargetAccepted = accepted;
}

void FakeSystemAudioCapture::setFormat(std::optional<AudioStreamDescription> format) {
    std::lock_guard lock(*mutex_);
    state_->format = format;
}

bool FakeSystemAudioCapture::deliver(std::span<const AudioBufferView> buffers) {
    std::lock_guard calls(*delivering_);
    std::vector<BufferListCallback> callbacks;
    {
        std::lock_guard lock(*mutex_);
        for (const auto& [id, tap] : state_->taps) callbacks.push_back(tap.first);
    }
    for (const auto& callback : callbacks) callback(buffers);
    return !callbacks.empty();
}

bool FakeSystemAudioCapture::deliverInterleaved(const std::vector<float>& samples, uint32_t channels) {
    const AudioBufferView buffer{samples.data(), uint32_t(samples.size() * sizeof(float)), channels};
    return deliver({&buffer, 1});
}

void FakeSystemAudioCapture::changeFormat() {
    std::lock_guard calls(*delivering_);
    std::vector<FormatChanged> callbacks;
    {
        std::lock_guard lock(*mutex_);
        for (const auto& [id, tap] : state_->taps) callbacks.push_back(tap.second);
    }
    for (const auto& callback : callbacks)
        if (callback) callback();
}

void FakeSystemAudioCapture::sendOutputEvent(OutputEvent event) {
    std::lock_guard calls(*delivering_);
    std::vector<OutputListener> callbacks;
    {
        std::lock_guard lock(*mutex_);
        for (const auto& [id, listener] : state_->listeners) callbacks.push_back(listener);
    }
    for (const auto& callback : callbacks) callback(event);
}

std::vector<std::string> FakeSystemAudioCapture::lines() const {
    std::lock_guard lock(*mutex_);
    return state_->lines;
}

size_t FakeSystemAudioCapture::liveTaps() const {
    std::lock_guard lock(*mutex_);
    return state_->taps.size();
}

class FakeFallbackCapture::FakeStream final : public SystemAudioFallbackCapture::Stream {
  public:
    FakeStream(std::shared_ptr<std::mutex> mutex, std::shared_ptr<State> state, BufferListCallback buffers,
               StreamError error)
        : mutex_(std::move(mutex)), state_(std::move(state)), buffers_(std::move(buffers)), error_(std::move(error)) {}
    ~FakeStream() override {
        std::lock_guard lock(*mutex_);
        state_->liveBuffers = nullptr;
        state_->liveError = nullptr;
        state_->lines.push_back("STOPPED");
    }
    void start(std::function<void(std::optional<Failure>)> done) override {
        std::lock_guard lock(*mutex_);
        state_->lines.push_back("STARTED");
        state_->liveBuffers = buffers_;
        state_->liveError = error_;
        state_->start = std::move(done);
    }

  private:
    std::shared_ptr<std::mutex> mutex_;
    std::shared_ptr<State> state_;
    BufferListCallback buffers_;
    StreamError error_;
};

void FakeFallbackCapture::prepare(BufferListCallback onBuffers, StreamError onError, Prepared done) {
    std::lock_guard lock(*mutex_);
    state_->lines.push_back("PREPARE");
    state_->prepares.emplace_back(std::move(onBuffers), std::move(onError), std::move(done));
}

bool FakeFallbackCapture::preparePending() const {
    std::lock_guard lock(*mutex_);
    return !state_->prepares.empty();
}

bool FakeFallbackCapture::startPending() const {
    std::lock_guard lock(*mutex_);
    return bool(state_->start);
}

void FakeFallbackCapture::completePrepare(std::optional<Failure> failure) {
    BufferListCallback buffers;
    StreamError error;
    Prepared done;
    {
        std::lock_guard lock(*mutex_);
        if (state_->prepares.empty()) return;
        std::tie(buffers, error, done) = std::move(state_->prepares.front());
        state_->prepares.erase(state_->prepares.begin());
    }
    if (failure) {
        done(nullptr, failure);
        return;
    }
    done(std::make_unique<FakeStream>(mutex_, state_, std::move(buffers), std::move(error)), std::nullopt);
}

void FakeFallbackCapture::completeStart(std::optional<Failure> failure) {
    std::function<void(std::optional<Failure>)> done;
    {
        std::lock_guard lock(*mutex_);
        done = std::move(state_->start);
        state_->start = nullptr;
    }
    if (done) done(std::move(failure));
}

bool FakeFallbackCapture::deliver(const std::optional<AudioStreamDescription>& format,
                                  std::span<const AudioBufferView> buffers) {
    BufferListCallback callback;
    {
        std::lock_guard lock(*mutex_);
        callback = state_->liveBuffers;
    }
    if (!callback) return false;
    callback(format, buffers);
    return true;
}

void FakeFallbackCapture::fail(Failure failure) {
    StreamError callback;
    {
        std::lock_guard lock(*mutex_);
        callback = state_->liveError;
    }
    if (callback) callback(std::move(failure));
}

std::vector<std::string> FakeFallbackCapture::lines() const {
    std::lock_guard lock(*mutex_);
    return state_->lines;
}

}  // namespace tavlin
