// The virtual microphone after the run that published it was killed with SIGKILL while it streamed: the
// modules stay loaded in the sound server of scripts/test-env.sh, and the next run feeds the microphone
// without a new installation, with one feed sink and one microphone source on the server.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/pulse/pulse_threaded_connection.h"
#include "tests/app/private_sound_server.h"
#include "tests/support/mic_host/pulse_recorder.h"
#include "tests/support/mic_host/tone.h"
#include "tests/support/pulse_test_server.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_until.h"

namespace tavlin {
namespace {

constexpr const char* kMicSource = "com.corvane.pro.mic.input";
constexpr const char* kFeedSink = "com.corvane.pro.mic.feed";

// Plays a 440 Hz tone into the bridge as the phone's packets would, 10 ms at a time at a phone's pace,
// until destroyed.
class TonePhone {
  public:
    explicit TonePhone(WirelessMicService& mic)
        : thread_([this, &mic] {
              constexpr uint32_t rate = 16000;
              uint32_t sequence = 1;
              uint64_t sample = 0;
              auto due = std::chrono::steady_clock::now();
              while (running_.load()) {
                  mic.ingestPCM(7, sequence++, rate, test::tonePCM(440, rate, rate / 100, sample));
                  due += std::chrono::milliseconds(10);
                  std::this_thread::sleep_until(due);
              }
          }) {}
    ~TonePhone() {
        running_ = false;
        thread_.join();
    }

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// Records the microphone for `seconds` and returns the tone's frequency from after its prefill on; 0
// when nothing of it was heard.
double heardFrequency(double seconds) {
    test::PulseRecorder recorder(kMicSource);
    if (!recorder.recording()) return 0;
    // Recorded until that much sound has come, however slowly a loaded machine delivers it.
    const auto wanted = static_cast<size_t>(seconds * 48000);
    waitUntil([&] { return recorder.received() >= wanted; }, std::chrono::seconds(30));
    const std::vector<float> recorded = recorder.stop();
    const auto start =
        std::find_if(recorded.begin(), recorded.end(), [](float s) { return std::fabs(s) > 0.05f; });
    if (recorded.end() - start < 4800 + 12000) return 0;
    return test::toneFrequency(std::vector<float>(start + 4800, recorded.end()));
}

class MicAfterKillTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto reason = pulse_test::unavailableReason();
        ASSERT_FALSE(reason) << *reason;
        ASSERT_TRUE(pulse_test::devicesNamed("sinks", kFeedSink).empty())
            << "a device of an earlier test is left";
        originalSource = std::string(pulse_test::sinkName) + ".monitor";
        ASSERT_TRUE(pulse_test::pactl("set-default-source " + originalSource));
    }
    void TearDown() override {
        if (child > 0) {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
        pulse_test::pactl("set-default-source " + originalSource);
    }

    // A run of the program's microphone in a process of its own: it installs the driver, stands by and
    // plays the phone's tone whenever something records, until it is killed. True once it stands by.
    bool startRun() {
        int ready[2];
        if (::pipe(ready) != 0) return false;
        child = ::fork();
        if (child < 0) return false;
        if (child == 0) {
            ::close(ready[0]);
            PulseThreadedConnection connection;
            const auto mic = makeVirtualMicrophone(connection, state.path());
            const bool standing = installMicDriver(*mic).ok && mic->enableStandby().ok;
            const char word = standing ? 'y' : 'n';
            if (::write(ready[1], &word, 1) != 1 || !standing) ::_exit(1);
            TonePhone phone(*mic);
            for (;;) ::pause();
        }
        ::close(ready[1]);
        pollfd wait{ready[0], POLLIN, 0};
        char word = 0;
        const bool standing = ::poll(&wait, 1, 30000) == 1 && ::read(ready[0], &word, 1) == 1 && word == 'y';
        ::close(ready[0]);
        return standing;
    }

    TempDir state;
    pid_t child = -1;
    std::string originalSource;
};

TEST_F(MicAfterKillTest, TheNextRunFeedsTheMicrophoneItFindsWithoutANewInstall) {
    ASSERT_TRUE(startRun());
    EXPECT_NEAR(heardFrequency(1.5), 440, 10) << "the killed run streamed";
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    child = -1;
    ASSERT_EQ(pulse_test::devicesNamed("sources", kMicSource), std::vector<std::string>{kMicSource})
        << "the kill left them";

    PulseThreadedConnection connection;
    const auto mic = makeVirtualMicrophone(connection, state.path());
    EXPECT_TRUE(waitUntil([&] { return mic->statusSnapshot().statusCode() == "ready"; }));
    const ServiceActionResult standby = mic->enableStandby();
    EXPECT_TRUE(standby.ok) << standby.message;
    {
        TonePhone phone(*mic);
        EXPECT_NEAR(heardFrequency(1.5), 440, 10) << "a recorder of the microphone hears the phone";
    }
    EXPECT_EQ(pulse_test::devicesNamed("sinks", kFeedSink), std::vector<std::string>{kFeedSink});
    EXPECT_EQ(pulse_test::devicesNamed("sources", kMicSource), std::vector<std::string>{kMicSource});

    // An install on top finds them fed and loads no second pair.
    EXPECT_EQ(installMicDriver(*mic), (ServiceActionResult{true, "installed", std::nullopt}));
    EXPECT_EQ(pulse_test::devicesNamed("sinks", kFeedSink), std::vector<std::string>{kFeedSink});
    EXPECT_EQ(pulse_test::devicesNamed("sources", kMicSource), std::vector<std::string>{kMicSource});

    EXPECT_TRUE(uninstallMicDriver(*mic).ok);
    EXPECT_TRUE(pulse_test::devicesNamed("sources", kMicSource).empty());
}

}  // namespace
}  // namespace tavlin
