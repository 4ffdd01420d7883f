#include "kit/constants.h"

#include <gtest/gtest.h>

#include <set>

namespace tavlin {
namespace {

TEST(Constants, RoutesAreDistinctAndVersioned) {
    std::set<std::string_view> seen;
    for (auto path : CVConstants::Route::all) {
        EXPECT_TRUE(path.starts_with("/api/v2/")) << path;
        EXPECT_TRUE(seen.insert(path).second) << "duplicate " << path;
    }
    EXPECT_EQ(CVConstants::Route::appIcon, "/api/v2/appicon");
    EXPECT_EQ(CVConstants::Route::macFilesRaw, "/api/v2/macfiles/raw");
}

TEST(Constants, FixedValues) {
    EXPECT_EQ(CVConstants::textSentinel.size(), 3u);
    EXPECT_EQ(CVConstants::textSentinel, "\u200B");
    EXPECT_EQ(CVConstants::magicByte0, 'C');
    EXPECT_EQ(CVConstants::magicByte1, 'V');
    EXPECT_EQ(CVConstants::wireVersion, 2);
    EXPECT_EQ(CVConstants::protocolVersion, "2.1");
    EXPECT_EQ(CVConstants::bodySHA256Header, "X-CV-Body-SHA256");
}

}  // namespace
}  // namespace tavlin
