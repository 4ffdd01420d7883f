#include "platform/machine_kind.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/temp_dir.h"

namespace tavlin::platform {
namespace {

TEST(MachineKind, ChassisTypeFileIsReadStrictly) {
    TempDir dir("tavlin-dmi");
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"9\n", 9}, {"35\n", 35}, {"3", 3}, {"", std::nullopt}, {"laptop\n", std::nullopt},
        {"0\n", std::nullopt}, {"99999999999\n", std::nullopt}, {"-9\n", std::nullopt},
    };
    for (const auto& [content, expected] : cases) {
        const auto path = (dir.path() / "chassis_type").string();
        std::ofstream(path, std::ios::trunc) << content;
        EXPECT_EQ(chassisTypeIn(path), expected) << content;
    }
    EXPECT_EQ(chassisTypeIn((dir.path() / "missing").string()), std::nullopt);
}

TEST(MachineKind, PortableTypesAreLaptopsAndTypeThirtyFiveIsAMiniPC) {
    for (int type : {8, 9, 10, 11, 14, 30, 31, 32}) EXPECT_EQ(machineKind(type), MachineKind::laptop) << type;
    EXPECT_EQ(machineKind(35), MachineKind::miniPC);
    for (int type : {3, 4, 6, 7, 13, 17, 23, 36}) EXPECT_EQ(machineKind(type), MachineKind::desktop) << type;
    EXPECT_EQ(machineKind(std::nullopt), MachineKind::desktop);
}

}  // namespace
}  // namespace tavlin::platform
