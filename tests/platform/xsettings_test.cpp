#include <gtest/gtest.h>

#include "platform/animation_setting.h"
#include "tests/platform/xsettings_blob.h"

namespace tavlin {
namespace {

using platform::xsettingsInteger;

constexpr const char* animations = "Gtk/EnableAnimations";

TEST(XSettings, FindsTheIntegerAmongOtherEntriesInEitherByteOrder) {
    struct Case {
        const char* what;
        std::vector<uint8_t> blob;
        std::optional<int32_t> expected;
    };
    const Case cases[] = {
        {"little-endian, off", XSettingsBlob(false).integer(animations, 0).bytes(), 0},
        {"big-endian, on", XSettingsBlob(true).integer(animations, 1).bytes(), 1},
        {"after a string and a colour",
         XSettingsBlob(true).string("Net/ThemeName", "Adwaita").color("Gtk/Color").integer(animations, 0).bytes(), 0},
        {"a name of no multiple of four",
         XSettingsBlob(false).integer("Gtk/CursorBlink", 1).integer(animations, 0).bytes(), 0},
        {"negative values pass through", XSettingsBlob(false).integer(animations, -1).bytes(), -1},
        {"a longer name is another setting", XSettingsBlob(false).integer("Gtk/EnableAnimationsX", 0).bytes(),
         std::nullopt},
        {"a string of that name is no integer", XSettingsBlob(false).string(animations, "0").bytes(), std::nullopt},
        {"no entries", XSettingsBlob(false).bytes(), std::nullopt},
        {"an unknown byte order", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, std::nullopt},
        {"empty", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(xsettingsInteger(c.blob, animations), c.expected) << c.what;
}

// A manager's blob is another program's bytes: every cut, a count beyond the entries, an entry of an
// unknown type and lengths past the end read as nothing, never beyond the blob.
TEST(XSettings, MalformedBlobsReadAsNothing) {
    const std::vector<uint8_t> whole =
        XSettingsBlob(false).string("Net/ThemeName", "Adwaita").integer(animations, 0).bytes();
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        const std::vector<uint8_t> part(whole.begin(), whole.begin() + cut);
        EXPECT_EQ(xsettingsInteger(part, animations), std::nullopt) << cut;
    }
    std::vector<uint8_t> moreCounted = XSettingsBlob(false).integer("Gtk/CursorBlink", 1).bytes();
    moreCounted[8] = 0xff;
    moreCounted[11] = 0xff;
    EXPECT_EQ(xsettingsInteger(moreCounted, animations), std::nullopt);

    std::vector<uint8_t> unknownType = XSettingsBlob(false).integer("Gtk/CursorBlink", 1).integer(animations, 0).bytes();
    unknownType[12] = 9;
    EXPECT_EQ(xsettingsInteger(unknownType, animations), std::nullopt);

    std::vector<uint8_t> longName = XSettingsBlob(false).integer(animations, 0).bytes();
    longName[14] = 0xff;
    longName[15] = 0xff;
    EXPECT_EQ(xsettingsInteger(longName, animations), std::nullopt);

    std::vector<uint8_t> longString = XSettingsBlob(false).string("Net/ThemeName", "A").integer(animations, 0).bytes();
    // The string's length field follows its header: 4 + 16 (name padded) + 4 (serial).
    longString[12 + 24 + 3] = 0xff;
    EXPECT_EQ(xsettingsInteger(longString, animations), std::nullopt);
}

}  // namespace
}  // namespace tavlin
