// The X11 key tables that need no display: which keysym types a character, and which X key codes sit
// at a virtual key's place (those are never lent to text).
#include <gtest/gtest.h>

#include <optional>

#include "platform/x11/x11_key_map.h"
#include "platform/x11/x11_spare_keys.h"

#include <X11/keysym.h>

namespace tavlin {
namespace {

TEST(X11KeyMap, EachCharacterHasTheKeysymThatTypesIt) {
    struct Case {
        uint32_t codePoint;
        std::optional<unsigned long> keysym;
    };
    const Case cases[] = {
        {'a', XK_a},
        {'~', XK_asciitilde},
        {0xE9, XK_eacute},  // Latin-1 keysyms are the code points
        {0xA0, XK_nobreakspace},
        {0x20AC, 0x10020AC},  // everything else is in the Unicode range
        {0x4E2D, 0x1004E2D},
        {0x1F600, 0x101F600},
        {'\t', XK_Tab},
        {'\n', XK_Return},
        {'\r', XK_Return},
        {0x08, XK_BackSpace},
        {0x1B, XK_Escape},
        {0x7F, XK_Delete},
        {0x00, std::nullopt},  // control characters without a key
        {0x07, std::nullopt},
        {0x85, std::nullopt},
        {0xD83D, std::nullopt},  // a lone surrogate is no character
        {0x110000, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(x11::keysymForCodePoint(c.codePoint), c.keysym) << std::hex << "U+" << c.codePoint;
}

TEST(X11KeyMap, VirtualKeysSitOnTheirEvdevKeyCodes) {
    EXPECT_EQ(x11::placedXKeyCode(0x00), 38u);  // A
    EXPECT_EQ(x11::placedXKeyCode(0x35), 9u);   // Escape
    EXPECT_EQ(x11::placedXKeyCode(0x06), 52u);  // Z
    EXPECT_EQ(x11::placedXKeyCode(0x34), std::nullopt);
    EXPECT_TRUE(x11::isPlacedXKeyCode(38));
    EXPECT_TRUE(
        x11::isPlacedXKeyCode(132));  // the JIS yen key is a place even where a layout leaves it empty
    EXPECT_FALSE(x11::isPlacedXKeyCode(93));
    EXPECT_FALSE(x11::isPlacedXKeyCode(8));
}

}  // namespace
}  // namespace tavlin
