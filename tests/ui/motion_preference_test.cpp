#include "TavlinMac/ui/motion_preference.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

class ScriptedAnimationSetting : public platform::AnimationSetting {
  public:
    std::optional<bool> enabled;
    int reads = 0;
    std::optional<bool> animationsEnabled() override {
        ++reads;
        return enabled;
    }
};

TEST(MotionPreference, FollowsTheDesktopAndKeepsMotionWhenItSaysNothing) {
    auto setting = std::make_shared<ScriptedAnimationSetting>();
    MotionPreference::followDesktop(setting);
    EXPECT_FALSE(MotionPreference::reduceMotion());  // nothing said: motion on
    setting->enabled = false;
    EXPECT_TRUE(MotionPreference::reduceMotion());  // a change shows on the next question
    setting->enabled = true;
    EXPECT_FALSE(MotionPreference::reduceMotion());
    EXPECT_EQ(setting->reads, 3);
    MotionPreference::setProvider({});
    EXPECT_FALSE(MotionPreference::reduceMotion());
}

}  // namespace
}  // namespace tavlin
