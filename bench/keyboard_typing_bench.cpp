// Typing 1,000 characters of mixed Latin and CJK text through the XTest event poster into an X client,
// paced as the engine paces Unicode typing (chunks of 4 UTF-16 units, 2 ms between chunks), beside
// the time that pacing alone prescribes, in the same run against the same display. Run it where
// DISPLAY names an X server (scripts/test-env.sh starts an Xvfb).
//
//   BM_Baseline_PrescribedPacing   the pauses alone, as computed: (chunks - 1) x 2 ms
//   BM_Baseline_SleptPacing        the same pauses slept, nothing posted
//   BM_TypeMixedText               every chunk posted as a key down carrying it and a key up, the
//                                  pauses slept, until the client has received every key press
//
// Target: typing takes at most 1.5 times the prescribed pacing. The CJK characters are all different
// (500 of them), more than the keymap's spare keycodes, so keycodes are lent again and again.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/ratio_reporter.h"
#include "bench/x_display.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"

namespace {

using namespace tavlin;

constexpr int characterCount = 1000;
constexpr int unitsPerChunk = 4;
constexpr auto chunkPause = std::chrono::milliseconds(2);

void appendUTF8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Half Latin, half distinct CJK, all in the basic plane: one UTF-16 unit per character, so every
// chunk holds four characters.
std::vector<std::string> mixedTextChunks() {
    const std::string latin = "Tavlin types text ";
    std::vector<uint32_t> characters;
    for (int i = 0; static_cast<int>(characters.size()) < characterCount; ++i) {
        characters.push_back(static_cast<unsigned char>(latin[i % latin.size()]));
        characters.push_back(0x4E00 + static_cast<uint32_t>(i));
    }
    std::vector<std::string> chunks;
    for (size_t i = 0; i < characters.size(); i += unitsPerChunk) {
        std::string chunk;
        for (size_t j = i; j < i + unitsPerChunk && j < characters.size(); ++j)
            appendUTF8(chunk, characters[j]);
        chunks.push_back(chunk);
    }
    return chunks;
}

const std::vector<std::string>& chunks() {
    static const std::vector<std::string> value = mixedTextChunks();
    return value;
}

double prescribedSeconds() {
    return std::chrono::duration<double>(chunkPause).count() * double(chunks().size() - 1);
}

// A focused window that counts the key presses it receives.
class KeyCounter {
  public:
    KeyCounter() {
        connection_ = x11::Connection::open("typing benchmark");
        if (!connection_) return;
        {
            std::lock_guard lock(connection_->mutex());
            ::Display* display = connection_->display();
            XSetWindowAttributes attributes{};
            attributes.event_mask = KeyPressMask | StructureNotifyMask | FocusChangeMask;
            attributes.override_redirect = True;
            window_ =
                XCreateWindow(display, connection_->root(), 0, 0, 200, 200, 0, CopyFromParent, InputOutput,
                              CopyFromParent, CWEventMask | CWOverrideRedirect, &attributes);
            XMapRaised(display, window_);
            XFlush(display);
        }
        pump_ = std::make_unique<x11::EventPump>(*connection_, [this](XEvent& e) { handle(e); });
        std::unique_lock lock(mutex_);
        ready_ = changed_.wait_for(lock, std::chrono::seconds(10), [&] { return focused_; });
    }
    ~KeyCounter() {
        if (!connection_) return;
        pump_.reset();
        std::lock_guard lock(connection_->mutex());
        XDestroyWindow(connection_->display(), window_);
        XSync(connection_->display(), False);
    }

    bool ready() const { return ready_; }

    bool waitFor(int presses) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return presses_ >= presses; });
    }
    void reset() {
        std::lock_guard lock(mutex_);
        presses_ = 0;
    }

  private:
    void handle(XEvent& event) {
        if (event.type == MapNotify) {
            XSetInputFocus(connection_->display(), window_, RevertToPointerRoot, CurrentTime);
            XFlush(connection_->display());
        } else if (event.type == MappingNotify) {
            XRefreshKeyboardMapping(&event.xmapping);
        }
        std::lock_guard lock(mutex_);
        if (event.type == KeyPress) ++presses_;
        if (event.type == FocusIn) focused_ = true;
        changed_.notify_all();
    }

    std::unique_ptr<x11::Connection> connection_;
    ::Window window_ = 0;
    std::unique_ptr<x11::EventPump> pump_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int presses_ = 0;
    bool focused_ = false;
    bool ready_ = false;
};

void BM_Baseline_PrescribedPacing(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(prescribedSeconds());
}
BENCHMARK(BM_Baseline_PrescribedPacing)->UseManualTime()->Iterations(1);

void BM_Baseline_SleptPacing(benchmark::State& state) {
    for (auto _ : state)
        for (size_t i = 1; i < chunks().size(); ++i) std::this_thread::sleep_for(chunkPause);
}
BENCHMARK(BM_Baseline_SleptPacing)->UseRealTime()->Iterations(3);

void BM_TypeMixedText(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    X11EventPoster poster(std::make_shared<X11Displays>());
    KeyCounter counter;
    if (!poster.available() || !counter.ready()) {
        state.SkipWithError("the display cannot be used");
        return;
    }
    KeyEvent down;
    down.type = EventType::keyDown;
    KeyEvent up;
    up.type = EventType::keyUp;
    up.unicodeText = "";
    for (auto _ : state) {
        counter.reset();
        for (size_t i = 0; i < chunks().size(); ++i) {
            if (i > 0) std::this_thread::sleep_for(chunkPause);
            down.unicodeText = chunks()[i];
            poster.post(down);
            poster.post(up);
        }
        if (!counter.waitFor(characterCount)) {
            state.SkipWithError("the client did not receive every key press");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * characterCount);
}
BENCHMARK(BM_TypeMixedText)->UseRealTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"typing 1000 characters / prescribed pacing", "BM_TypeMixedText/iterations:3/real_time",
          "BM_Baseline_PrescribedPacing/iterations:1/manual_time", 1.5},
         {"slept pacing alone / prescribed pacing", "BM_Baseline_SleptPacing/iterations:3/real_time",
          "BM_Baseline_PrescribedPacing/iterations:1/manual_time", 0}});
}
