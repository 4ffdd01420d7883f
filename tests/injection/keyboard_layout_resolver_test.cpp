#include "TavlinMac/injection/keyboard_layout_resolver.h"

#include <gtest/gtest.h>

#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "tests/support/fake_keyboard_layout.h"

namespace tavlin {
namespace {

// The thread that makes it is the main thread; posted work waits until the test runs it there.
class ManualMainThread final : public MainThreadDispatcher {
  public:
    bool isMainThread() const override { return std::this_thread::get_id() == main_; }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    std::size_t pending() const {
        std::lock_guard lock(mutex_);
        return tasks_.size();
    }
    void runPending() {
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(mutex_);
                if (tasks_.empty()) return;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
    }

  private:
    const std::thread::id main_ = std::this_thread::get_id();
    mutable std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};

class LayoutResolver : public ::testing::Test {
  protected:
    KeyboardLayoutResolver::LayoutMap offMain() {
        return std::async(std::launch::async, [&] { return resolver->currentMap(); }).get();
    }
    uint16_t keyOf(const KeyboardLayoutResolver::LayoutMap& map, char16_t c) {
        return map.chars->at(c).keyCode;
    }

    std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
    std::shared_ptr<ManualMainThread> main = std::make_shared<ManualMainThread>();
    std::shared_ptr<FakeKeyboardLayout> layout =
        std::make_shared<FakeKeyboardLayout>("us", FakeKeyboardLayout::usKeys());
    std::shared_ptr<KeyboardLayoutResolver> resolver = KeyboardLayoutResolver::make(layout, clock, main);
};

TEST_F(LayoutResolver, WithoutALayoutTheMapIsTheUSTable) {
    auto none = KeyboardLayoutResolver::make(nullptr, clock, main);
    EXPECT_EQ(none->currentMap().chars.get(), &usFallbackMap());
    EXPECT_EQ(main->pending(), 0u);

    layout->setAvailable(false);
    layout->setInputMethodActive(true);
    const auto map = resolver->currentMap();
    EXPECT_EQ(map.chars.get(), &usFallbackMap());
    EXPECT_FALSE(map.isIME);
    EXPECT_EQ(resolver->cacheState().layoutID, "");
}

TEST_F(LayoutResolver, ScansTheLayoutFirstKeyWinsAndControlKeysStayUS) {
    FakeKeyboardLayout::Keys keys = FakeKeyboardLayout::germanKeys();
    keys[{10, false}] = u'^';  // also typed by shift+6: the unshifted key wins
    keys[{93, true}] = u'a';   // a is already on key 0
    keys[{94, false}] = u' ';  // a blank elsewhere is still typed by Space
    keys[{36, false}] = u'¤';  // Return is no scanned key
    keys[{10, true}] = u'°';
    layout->setLayout("de", keys);
    const auto map = resolver->currentMap();
    EXPECT_EQ(keyOf(map, u'z'), 16);
    EXPECT_EQ(keyOf(map, u'y'), 6);
    EXPECT_EQ(keyOf(map, u'ö'), 41);
    EXPECT_EQ(map.chars->at(u'°'), (KeyStroke{10, true}));
    EXPECT_EQ(map.chars->at(u'^'), (KeyStroke{10, false}));
    EXPECT_EQ(map.chars->at(u'a'), (KeyStroke{0, false}));
    EXPECT_EQ(map.chars->at(u' '), (KeyStroke{49, false}));
    EXPECT_EQ(map.chars->at(u'\r'), (KeyStroke{36, false}));
    EXPECT_FALSE(map.chars->contains(u'¤'));
    EXPECT_EQ(layout->characterQueries(), 100);
    EXPECT_EQ(resolver->cacheState().layoutID, "de");
}

TEST_F(LayoutResolver, ALayoutOfTooFewCharactersGivesTheUSTable) {
    // With the seven control characters, 19 characters make a map of 26 entries, 18 one of 25.
    for (const auto& [count, usable] : {std::pair{19, true}, std::pair{18, false}}) {
        FakeKeyboardLayout::Keys keys;
        for (int i = 0; i < count; ++i)
            keys[{static_cast<uint16_t>(i), false}] = static_cast<char16_t>(0x430 + i);
        layout->setLayout("ru" + std::to_string(count), keys);
        resolver->inputSourceDidChange();
        const auto map = resolver->currentMap();
        EXPECT_EQ(map.chars.get() == &usFallbackMap(), !usable) << count;
        EXPECT_EQ(map.chars->size(), usable ? 26u : 101u) << count;
    }
}

TEST_F(LayoutResolver, AFreshMapIsKeptForFiveSecondsThenConfirmedWithoutAScan) {
    const auto first = resolver->currentMap();
    const int scan = layout->characterQueries();
    clock->advance(4.9);
    EXPECT_EQ(resolver->currentMap().chars, first.chars);
    EXPECT_EQ(layout->characterQueries(), scan);

    clock->advance(0.2);
    layout->setInputMethodActive(true);
    const auto confirmed = resolver->currentMap();
    EXPECT_EQ(confirmed.chars, first.chars);
    EXPECT_TRUE(confirmed.isIME);
    EXPECT_EQ(layout->characterQueries(), scan);
    EXPECT_EQ(main->pending(), 0u);
}

TEST_F(LayoutResolver, ALayoutChangeMarksTheCacheDirtyAndRebuildsOnTheMainThread) {
    resolver->currentMap();
    layout->setLayout("de", FakeKeyboardLayout::germanKeys());
    std::thread([&] { layout->fireChange(); }).join();
    EXPECT_TRUE(resolver->cacheState().dirty);
    ASSERT_EQ(main->pending(), 1u);
    main->runPending();
    const auto state = resolver->cacheState();
    EXPECT_FALSE(state.dirty);
    EXPECT_EQ(state.layoutID, "de");
    EXPECT_EQ(offMain().chars->at(u'z').keyCode, 16);
}

TEST_F(LayoutResolver, OffTheMainThreadAStaleMapIsServedWhileARefreshIsQueued) {
    const auto us = resolver->currentMap();
    layout->setLayout("de", FakeKeyboardLayout::germanKeys());
    clock->advance(6);
    const auto served = offMain();
    EXPECT_EQ(served.chars, us.chars);
    EXPECT_EQ(keyOf(served, u'z'), 6);
    ASSERT_EQ(main->pending(), 1u);
    main->runPending();
    EXPECT_EQ(keyOf(offMain(), u'z'), 16);
}

TEST_F(LayoutResolver, OffTheMainThreadAnEmptyCacheWaitsBrieflyThenTakesTheUSTable) {
    layout->setLayout("de", FakeKeyboardLayout::germanKeys());
    // Nobody serves the main thread: the wait runs out.
    const auto fallback = offMain();
    EXPECT_EQ(fallback.chars.get(), &usFallbackMap());
    EXPECT_FALSE(fallback.isIME);
    // The late rebuild does not run, and the cache stays empty for the next caller to try again.
    main->runPending();
    EXPECT_EQ(layout->characterQueries(), 0);
    EXPECT_EQ(resolver->cacheState().charToStroke, nullptr);

    // Served in time, the caller gets the layout's map. A loaded machine may still miss the short
    // wait; the next call then tries again, as a lane would.
    bool german = false;
    for (int attempt = 0; attempt < 50 && !german; ++attempt) {
        auto waiting = std::async(std::launch::async, [&] { return resolver->currentMap(); });
        while (waiting.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready) {
            main->runPending();
            std::this_thread::yield();
        }
        german = keyOf(waiting.get(), u'z') == 16;
    }
    EXPECT_TRUE(german);
}

TEST_F(LayoutResolver, KeyStrokesAndTypeabilityFallBackToTheUSTable) {
    layout->setLayout("de", FakeKeyboardLayout::germanKeys());
    EXPECT_EQ(resolver->keyStroke(u'z'), (KeyStroke{16, false}));
    EXPECT_EQ(resolver->keyStroke(u'['), (KeyStroke{33, false}));
    EXPECT_EQ(resolver->keyStroke(0x4E2D), std::nullopt);
    EXPECT_TRUE(resolver->isKeyTypeable('@'));
    EXPECT_TRUE(resolver->isKeyTypeable('\n'));
    EXPECT_FALSE(resolver->isKeyTypeable(u'ö'));  // has a key, but is no ASCII
    EXPECT_FALSE(resolver->isKeyTypeable(0x01));
}

TEST_F(LayoutResolver, GoingAwayStopsTheChangeReports) {
    resolver->currentMap();
    EXPECT_TRUE(layout->hasChangeCallback());
    resolver.reset();
    EXPECT_FALSE(layout->hasChangeCallback());
    layout->fireChange();
    EXPECT_EQ(main->pending(), 0u);
}

}  // namespace
}  // namespace tavlin
