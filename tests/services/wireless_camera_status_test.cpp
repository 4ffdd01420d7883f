// The camera bridge's status word.
#include <gtest/gtest.h>

#include "TavlinMac/services/wireless_camera_service.h"

namespace tavlin {
namespace {

TEST(WirelessCameraStatus, TheFirstStateThatHoldsNamesTheStatus) {
    using Snapshot = WirelessCameraService::StatusSnapshot;
    struct Case {
        Snapshot snapshot;
        std::string_view word;
    };
    Snapshot everything{true, true, true, true, true, true, true, 30};
    const Case cases[] = {
        {everything, "streaming"},
        {{true, true, true, true, true, false, false, 0}, "demanding"},
        {{true, true, true, true, false, false, false, 0}, "standby"},
        {{true, true, true, false, false, false, false, 0}, "ready"},
        {{false, true, true, true, false, false, false, 0}, "needs_approval"},
        {{false, true, false, true, false, false, true, 0}, "ext_missing"},
        {{false, false, false, false, false, false, false, 0}, "ext_unbundled"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.snapshot.statusCode(), c.word) << c.word;
}

}  // namespace
}  // namespace tavlin
