#include "platform/x11/x11_key_map.h"

#include <utility>

#include "platform/event_poster.h"
#include "platform/x11/x11_connection.h"

#include <X11/XF86keysym.h>

namespace tavlin::x11 {

namespace {

// Virtual key code to Linux input code, by position.
constexpr std::pair<uint16_t, int> keyPlaces[] = {
    {0x00, 30},  {0x01, 31},  {0x02, 32},  {0x03, 33},  {0x04, 35},  {0x05, 34},  {0x06, 44},  {0x07, 45},
    {0x08, 46},  {0x09, 47},  {0x0A, 86},  {0x0B, 48},  {0x0C, 16},  {0x0D, 17},  {0x0E, 18},  {0x0F, 19},
    {0x10, 21},  {0x11, 20},  {0x12, 2},   {0x13, 3},   {0x14, 4},   {0x15, 5},   {0x16, 7},   {0x17, 6},
    {0x18, 13},  {0x19, 10},  {0x1A, 8},   {0x1B, 12},  {0x1C, 9},   {0x1D, 11},  {0x1E, 27},  {0x1F, 24},
    {0x20, 22},  {0x21, 26},  {0x22, 23},  {0x23, 25},  {0x24, 28},  {0x25, 38},  {0x26, 36},  {0x27, 40},
    {0x28, 37},  {0x29, 39},  {0x2A, 43},  {0x2B, 51},  {0x2C, 53},  {0x2D, 49},  {0x2E, 50},  {0x2F, 52},
    {0x30, 15},  {0x31, 57},  {0x32, 41},  {0x33, 14},  {0x35, 1},   {0x36, 97},  {0x37, 29},  {0x38, 42},
    {0x39, 58},  {0x3A, 56},  {0x3B, 29},  {0x3C, 54},  {0x3D, 100}, {0x3E, 97},  {0x40, 187}, {0x41, 83},
    {0x43, 55},  {0x45, 78},  {0x47, 69},  {0x48, 115}, {0x49, 114}, {0x4A, 113}, {0x4B, 98},  {0x4C, 96},
    {0x4E, 74},  {0x4F, 188}, {0x50, 189}, {0x51, 117}, {0x52, 82},  {0x53, 79},  {0x54, 80},  {0x55, 81},
    {0x56, 75},  {0x57, 76},  {0x58, 77},  {0x59, 71},  {0x5A, 190}, {0x5B, 72},  {0x5C, 73},  {0x5D, 124},
    {0x5E, 89},  {0x5F, 121}, {0x60, 63},  {0x61, 64},  {0x62, 65},  {0x63, 61},  {0x64, 66},  {0x65, 67},
    {0x66, 123}, {0x67, 87},  {0x68, 122}, {0x69, 183}, {0x6A, 186}, {0x6B, 184}, {0x6D, 68},  {0x6F, 88},
    {0x71, 185}, {0x72, 110}, {0x73, 102}, {0x74, 104}, {0x75, 111}, {0x76, 62},  {0x77, 107}, {0x78, 60},
    {0x79, 109}, {0x7A, 59},  {0x7B, 105}, {0x7C, 106}, {0x7D, 108}, {0x7E, 103},
};

}  // namespace

std::optional<int> linuxKeyCode(uint16_t virtualKey) {
    for (const auto& [key, code] : keyPlaces)
        if (key == virtualKey) return code;
    return std::nullopt;
}

std::optional<unsigned> placedXKeyCode(uint16_t virtualKey) {
    const auto code = linuxKeyCode(virtualKey);
    if (!code) return std::nullopt;
    return static_cast<unsigned>(*code + evdevKeycodeOffset);
}

bool isPlacedXKeyCode(unsigned xKeyCode) {
    for (const auto& place : keyPlaces)
        if (static_cast<unsigned>(place.second + evdevKeycodeOffset) == xKeyCode) return true;
    return false;
}

std::optional<ModifierKey> modifierKey(uint16_t virtualKey) {
    switch (virtualKey) {
        case 0x36:  // right command
        case 0x37:  // command
            return ModifierKey{Modifier::control, EventFlags::command};
        case 0x38:  // shift
        case 0x3C:  // right shift
            return ModifierKey{Modifier::shift, EventFlags::shift};
        case 0x3A:  // option
        case 0x3D:  // right option
            return ModifierKey{Modifier::alt, EventFlags::option};
        case 0x3B:  // control
        case 0x3E:  // right control
            return ModifierKey{Modifier::control, EventFlags::control};
        default:
            return std::nullopt;
    }
}

int linuxKeyCode(Modifier modifier) {
    switch (modifier) {
        case Modifier::shift:
            return 42;
        case Modifier::control:
            return 29;
        case Modifier::alt:
            return 56;
    }
    return 29;
}

std::optional<unsigned long> mediaKeysym(int keyType) {
    switch (keyType) {
        case 0:  // sound up
            return XF86XK_AudioRaiseVolume;
        case 1:  // sound down
            return XF86XK_AudioLowerVolume;
        case 2:  // brightness up
            return XF86XK_MonBrightnessUp;
        case 3:  // brightness down
            return XF86XK_MonBrightnessDown;
        case 7:  // mute
            return XF86XK_AudioMute;
        case 16:  // play
            return XF86XK_AudioPlay;
        case 17:  // next
            return XF86XK_AudioNext;
        case 18:  // previous
            return XF86XK_AudioPrev;
        case 19:  // fast
            return XF86XK_AudioForward;
        case 20:  // rewind
            return XF86XK_AudioRewind;
        default:
            return std::nullopt;
    }
}

}  // namespace tavlin::x11
