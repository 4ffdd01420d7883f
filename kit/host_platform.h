#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/enum_support.h"

namespace tavlin {

// The operating system of a host the phone drives. This computer is always macOS on the wire.
enum class HostPlatform : uint8_t { macOS, windows };

// Trimmed, case-insensitive, with synonyms ("win64", "pc", "darwin", ...); none for anything else.
std::optional<HostPlatform> parseLenientHostPlatform(const std::optional<std::string_view>& text);

template <>
struct EnumInfo<HostPlatform> {
    static constexpr std::array all = {HostPlatform::macOS, HostPlatform::windows};
    static constexpr std::array<std::string_view, 2> raw = {"macos", "windows"};
    // JSON reads any text leniently and takes macOS for a word it does not know, so an unfamiliar
    // platform never makes a record unreadable.
    static HostPlatform fromWireText(std::string_view text) {
        return parseLenientHostPlatform(text).value_or(HostPlatform::macOS);
    }
};

constexpr bool isMac(HostPlatform p) {
    return p == HostPlatform::macOS;
}
constexpr bool isWindows(HostPlatform p) {
    return p == HostPlatform::windows;
}

// Identifiers and display texts of one platform; the flagged members pick the Chinese text.
struct HostPlatformInfo {
    std::string_view uriID;  // value of the pairing URI's "os" parameter
    std::string_view shortName;
    std::string_view displayName;
    std::string_view iconName;        // system symbol name
    std::string_view modifierSymbol;  // the main shortcut modifier
    std::string_view localizedNameEn, localizedNameZh;
    std::string_view systemNameEn, systemNameZh;
    std::string_view missionControlLabelEn, missionControlLabelZh;
    std::string_view switchSpaceLabelEn, switchSpaceLabelZh;

    std::string_view localizedName(bool chinese) const { return chinese ? localizedNameZh : localizedNameEn; }
    std::string_view systemName(bool chinese) const { return chinese ? systemNameZh : systemNameEn; }
    std::string_view missionControlLabel(bool chinese) const {
        return chinese ? missionControlLabelZh : missionControlLabelEn;
    }
    std::string_view switchSpaceLabel(bool chinese) const {
        return chinese ? switchSpaceLabelZh : switchSpaceLabelEn;
    }
};

const HostPlatformInfo& info(HostPlatform p);

// A key combination in the kit's notation ("cmd+shift+z") as a host of this platform expects it. macOS
// hosts get the text unchanged.
std::string translateKeyCombo(HostPlatform p, std::string_view combo);
// One token of a combination for a Windows host: cmd → ctrl, opt → alt, del → delete; others unchanged.
std::string translateKeyToken(std::string_view token);

// The feature names a host advertises.
struct HostCapability {
    static constexpr std::string_view trackpad = "trackpad";
    static constexpr std::string_view keyboard = "keyboard";
    static constexpr std::string_view windows = "windows";
    static constexpr std::string_view screenshot = "screenshot";
    static constexpr std::string_view clipboard = "clipboard";
    static constexpr std::string_view upload = "upload";
    static constexpr std::string_view media = "media";
    static constexpr std::string_view macFiles = "mac_files";
    static constexpr std::string_view macPhotos = "mac_photos";
    static constexpr std::string_view speaker = "speaker";
    static constexpr std::string_view mic = "mic";
    static constexpr std::string_view camera = "camera";
    static constexpr std::string_view mixer = "mixer";
    static constexpr std::string_view brightness = "brightness";
    static constexpr std::string_view eyedropper = "eyedropper";
    static constexpr std::string_view shield = "shield";
    static constexpr std::string_view windowPeek = "window_peek";
    static constexpr std::string_view presenter = "presenter";
    static constexpr std::string_view prelogin = "prelogin";
    static constexpr std::string_view sensory = "sensory";
    static constexpr std::string_view autoUpdate = "auto_update";

    // All 21 names, in the order above.
    static const std::vector<std::string>& macOSDefaults();
    // The same without mic, camera, prelogin and sensory (17 names).
    static const std::vector<std::string>& windowsDefaults();
    static const std::vector<std::string>& defaults(HostPlatform platform);
};

}  // namespace tavlin
