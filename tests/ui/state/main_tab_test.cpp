// The tab vocabulary shared by the window, the panel and the delegate.
#include "TavlinMac/ui/state/main_tab.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace tavlin {
namespace {

TEST(MainTab, RawValuesRoundTripInSidebarOrder) {
    std::vector<std::string_view> raw;
    for (auto tab : allMainTabs) {
        raw.push_back(rawValue(tab));
        EXPECT_EQ(mainTabFromRaw(rawValue(tab)), tab);
    }
    EXPECT_EQ(raw, (std::vector<std::string_view>{"connect", "devices", "privacy", "settings"}));
    for (auto other : {"Settings", "", "connect ", "home"}) EXPECT_FALSE(mainTabFromRaw(other)) << other;
}

}  // namespace
}  // namespace tavlin
