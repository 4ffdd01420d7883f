#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tavlin::test {

// Records a PulseAudio source (mono 32-bit float at 48 kHz) on a connection and thread of its own, from
// construction until stop(). A recorder that cannot connect records nothing and says so.
class PulseRecorder {
  public:
    explicit PulseRecorder(const std::string& source);
    ~PulseRecorder();
    PulseRecorder(const PulseRecorder&) = delete;
    PulseRecorder& operator=(const PulseRecorder&) = delete;

    bool recording() const { return opened_; }
    // How many samples have come so far.
    size_t received();
    // Ends the recording and returns its samples.
    std::vector<float> stop();

  private:
    std::atomic<bool> running_{true};
    bool opened_ = false;
    std::mutex mutex_;
    std::vector<float> samples_;
    std::thread thread_;
};

}  // namespace tavlin::test
