#include "TavlinMac/ui/components/motion_preference.h"

#include <gtest/gtest.h>

#include "tests/support/manual_main_actor.h"

namespace tavlin {
namespace {

class ScriptedAnimationSetting : public platform::AnimationSetting {
  public:
    std::optional<bool> enabled;
    int reads = 0;
    std::function<void()> changed;
    std::optional<bool> animationsEnabled() override {
        ++reads;
        return enabled;
    }
    void watch(std::function<void()> onChange) override { changed = std::move(onChange); }
};

TEST(MotionPreference, FollowsTheDesktopAndKeepsMotionWhenItSaysNothing) {
    auto actor = std::make_shared<ManualMainActor>(std::make_shared<ManualClock>());
    auto setting = std::make_shared<ScriptedAnimationSetting>();
    MotionPreference::followDesktop(setting, actor);
    EXPECT_FALSE(MotionPreference::reduceMotion());  // nothing said: motion on
    setting->enabled = false;
    EXPECT_TRUE(MotionPreference::reduceMotion());  // read anew at each question
    setting->enabled = true;
    EXPECT_FALSE(MotionPreference::reduceMotion());
    EXPECT_EQ(setting->reads, 3);
    MotionPreference::setProvider({});
    EXPECT_FALSE(MotionPreference::reduceMotion());
}

// The desktop's notice arrives on the backend's thread and reaches views on the main thread.
TEST(MotionPreference, ADesktopChangeIsToldOnTheMainThread) {
    auto actor = std::make_shared<ManualMainActor>(std::make_shared<ManualClock>());
    auto setting = std::make_shared<ScriptedAnimationSetting>();
    MotionPreference::followDesktop(setting, actor);
    ASSERT_TRUE(setting->changed);
    int told = 0;
    auto stop = MotionPreference::changes().follow([&] { ++told; });
    told = 0;
    setting->changed();
    EXPECT_EQ(told, 0);  // not before the main thread's turn
    actor->runPending();
    EXPECT_EQ(told, 1);
    MotionPreference::setProvider({});  // a new provider is a change too
    EXPECT_EQ(told, 2);
    stop();
    setting->changed();  // the actor may be gone by then: nothing is told
    actor.reset();
}

}  // namespace
}  // namespace tavlin
