// One program per state directory: the second start hands over to the first.
#include <gtest/gtest.h>

#include "TavlinMac/shell/single_instance.h"
#include "tests/support/temp_dir.h"

namespace tavlin {
namespace {

TEST(SingleInstance, ASecondStartAsksTheFirstToOpenItsWindow) {
    TempDir dir;
    const auto state = dir.path() / "state";
    auto first = SingleInstance::acquire(state);
    ASSERT_EQ(first.outcome, SingleInstance::Outcome::primary) << first.detail;
    ASSERT_GE(first.instance->listeningSocket(), 0);
    EXPECT_FALSE(first.instance->takeRequests().openWindow);

    auto second = SingleInstance::acquire(state);
    EXPECT_EQ(second.outcome, SingleInstance::Outcome::handedOver);
    EXPECT_FALSE(second.instance);
    EXPECT_TRUE(first.instance->takeRequests().openWindow);
    EXPECT_FALSE(first.instance->takeRequests().openWindow);

    // Another directory is another program.
    EXPECT_EQ(SingleInstance::acquire(dir.path() / "other").outcome, SingleInstance::Outcome::primary);

    first.instance.reset();
    EXPECT_FALSE(std::filesystem::exists(state / SingleInstance::socketFileName));
    auto third = SingleInstance::acquire(state);
    EXPECT_EQ(third.outcome, SingleInstance::Outcome::primary);
}

}  // namespace
}  // namespace tavlin
