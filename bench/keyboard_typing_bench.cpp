// Typing text through the XTest event poster into an X client, paced as the engine paces Unicode
// typing (chunks of 4 UTF-16 units, 2 ms between chunks), beside the time that pacing alone
// prescribes, in the same run against the same display. Run it where DISPLAY names an X server
// (scripts/test-env.sh starts an Xvfb).
//
//   BM_Baseline_PrescribedPacing   the pauses of the 1,000 characters alone, as computed:
//                                  (chunks - 1) x 2 ms
//   BM_Baseline_SleptPacing        the same pauses slept, nothing posted
//   BM_TypeKeymapText              1,000 characters the US keymap holds (letters of both cases, digits,
//                                  punctuation), every chunk posted as a key down carrying it and a
//                                  key up, the pauses slept, until the client has every key press
//   BM_Baseline_LackingPacing      the pauses of the 200 characters below alone, as computed
//   BM_TypeLackingText             200 distinct characters the keymap lacks (accented Latin, CJK), so
//                                  spare keycodes are lent again and again, each only once a slow
//                                  client would have read the press made with it
//   BM_Baseline_SentencePacing     the pauses of the sentence below alone, as computed
//   BM_TypeSentence                a Chinese sentence of 29 distinct characters the keymap lacks, as a
//                                  phone's input method sends it at once, each time by a poster that
//                                  has lent nothing yet (so 16 spare keycodes, two characters each)
//
// Every text is bracketed as the engine brackets it (beginText, the chunks, endText). Target: the
// keymap's text takes at most 1.5 times the prescribed pacing. The lacking text and the sentence have
// no target: their times are reported beside their pacing (the sentence should not wait for a keycode,
// so it stays within a few times its pacing).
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

#include <X11/Xutil.h>

namespace {

using namespace tavlin;

constexpr int keymapCharacterCount = 1000;
constexpr int lackingCharacterCount = 200;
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

// All in the basic plane: one UTF-16 unit per character, so every chunk holds four characters.
std::vector<std::string> chunked(const std::vector<uint32_t>& characters) {
    std::vector<std::string> chunks;
    for (size_t i = 0; i < characters.size(); i += unitsPerChunk) {
        std::string chunk;
        for (size_t j = i; j < i + unitsPerChunk && j < characters.size(); ++j)
            appendUTF8(chunk, characters[j]);
        chunks.push_back(chunk);
    }
    return chunks;
}

const std::vector<std::string>& keymapChunks() {
    static const std::vector<std::string> value = [] {
        const std::string sentence = "The Quick brown fox, 0123456789 jumps over the lazy dog! (@home) ";
        std::vector<uint32_t> characters;
        for (int i = 0; i < keymapCharacterCount; ++i)
            characters.push_back(static_cast<unsigned char>(sentence[size_t(i) % sentence.size()]));
        return chunked(characters);
    }();
    return value;
}

// Half accented Latin (U+00C0 onwards, none on a US key), half CJK, all different.
const std::vector<std::string>& lackingChunks() {
    static const std::vector<std::string> value = [] {
        std::vector<uint32_t> characters;
        for (uint32_t i = 0; characters.size() < size_t(lackingCharacterCount); ++i) {
            characters.push_back(0xC0 + i);
            characters.push_back(0x4E00 + i);
        }
        return chunked(characters);
    }();
    return value;
}

const std::vector<std::string>& sentenceChunks() {
    static const std::vector<std::string> value = [] {
        const std::u32string sentence = U"我们明天下午三点在会议室讨论新产品的设计方案，请大家准时。";
        return chunked(std::vector<uint32_t>(sentence.begin(), sentence.end()));
    }();
    return value;
}

std::string joined(const std::vector<std::string>& chunks) {
    std::string text;
    for (const std::string& chunk : chunks) text += chunk;
    return text;
}

double pacingSeconds(const std::vector<std::string>& chunks) {
    return std::chrono::duration<double>(chunkPause).count() * double(chunks.size() - 1);
}

// A focused window that counts the key presses of characters it receives.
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
        // The level modifiers that some characters need are no characters.
        if (event.type == KeyPress && !IsModifierKey(XLookupKeysym(&event.xkey, 0))) ++presses_;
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
    for (auto _ : state) state.SetIterationTime(pacingSeconds(keymapChunks()));
}
BENCHMARK(BM_Baseline_PrescribedPacing)->UseManualTime()->Iterations(1);

void BM_Baseline_SleptPacing(benchmark::State& state) {
    for (auto _ : state)
        for (size_t i = 1; i < keymapChunks().size(); ++i) std::this_thread::sleep_for(chunkPause);
}
BENCHMARK(BM_Baseline_SleptPacing)->UseRealTime()->Iterations(3);

void BM_Baseline_LackingPacing(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(pacingSeconds(lackingChunks()));
}
BENCHMARK(BM_Baseline_LackingPacing)->UseManualTime()->Iterations(1);

// Posts the chunks as the engine does, and waits until the client has every key press.
bool typeInto(X11EventPoster& poster, KeyCounter& counter, const std::vector<std::string>& chunks,
              int characterCount) {
    KeyEvent down;
    down.type = EventType::keyDown;
    KeyEvent up;
    up.type = EventType::keyUp;
    up.unicodeText = "";
    counter.reset();
    poster.beginText(joined(chunks));
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (i > 0) std::this_thread::sleep_for(chunkPause);
        down.unicodeText = chunks[i];
        poster.post(down);
        poster.post(up);
    }
    poster.endText();
    return counter.waitFor(characterCount);
}

void typeChunks(benchmark::State& state, const std::vector<std::string>& chunks, int characterCount) {
    if (!bench_support::haveXDisplay(state)) return;
    X11EventPoster poster(std::make_shared<X11Displays>());
    KeyCounter counter;
    if (!poster.available() || !counter.ready()) {
        state.SkipWithError("the display cannot be used");
        return;
    }
    for (auto _ : state) {
        if (!typeInto(poster, counter, chunks, characterCount)) {
            state.SkipWithError("the client did not receive every key press");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * characterCount);
}

void BM_TypeKeymapText(benchmark::State& state) {
    typeChunks(state, keymapChunks(), keymapCharacterCount);
}
BENCHMARK(BM_TypeKeymapText)->UseRealTime()->Iterations(3);

void BM_TypeLackingText(benchmark::State& state) {
    typeChunks(state, lackingChunks(), lackingCharacterCount);
}
BENCHMARK(BM_TypeLackingText)->UseRealTime()->Iterations(2);

void BM_Baseline_SentencePacing(benchmark::State& state) {
    for (auto _ : state) state.SetIterationTime(pacingSeconds(sentenceChunks()));
}
BENCHMARK(BM_Baseline_SentencePacing)->UseManualTime()->Iterations(1);

void BM_TypeSentence(benchmark::State& state) {
    if (!bench_support::haveXDisplay(state)) return;
    KeyCounter counter;
    if (!counter.ready()) {
        state.SkipWithError("the display cannot be used");
        return;
    }
    const int characters = 29;
    for (auto _ : state) {
        // A poster of its own each time, so every spare keycode is free, as for a first sentence.
        X11EventPoster poster(std::make_shared<X11Displays>());
        const auto start = std::chrono::steady_clock::now();
        if (!poster.available() || !typeInto(poster, counter, sentenceChunks(), characters)) {
            state.SkipWithError("the client did not receive every key press");
            return;
        }
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.SetItemsProcessed(state.iterations() * characters);
}
BENCHMARK(BM_TypeSentence)->UseManualTime()->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
    return bench_support::runWithRatios(
        argc, argv,
        {{"typing 1000 keymap characters / prescribed pacing", "BM_TypeKeymapText/iterations:3/real_time",
          "BM_Baseline_PrescribedPacing/iterations:1/manual_time", 1.5},
         {"slept pacing alone / prescribed pacing", "BM_Baseline_SleptPacing/iterations:3/real_time",
          "BM_Baseline_PrescribedPacing/iterations:1/manual_time", 0},
         {"typing 200 characters the keymap lacks / their pacing",
          "BM_TypeLackingText/iterations:2/real_time", "BM_Baseline_LackingPacing/iterations:1/manual_time",
          0},
         {"typing a 29-character sentence the keymap lacks / its pacing",
          "BM_TypeSentence/iterations:5/manual_time", "BM_Baseline_SentencePacing/iterations:1/manual_time",
          0}});
}
