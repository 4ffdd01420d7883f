#pragma once

#include <array>
#include <string_view>

namespace tavlin {

// Every symbol the interface draws, by name. Each is an SVG bundled under ":/status/NAME.svg", drawn
// in black with white details so that `tintedSymbol` can colour it; a name not listed here draws
// nothing.
inline constexpr std::array<std::string_view, 49> symbolNames = {
    "arrow.clockwise",
    "arrow.down.circle",
    "arrow.down.doc.fill",
    "arrow.triangle.2.circlepath",
    "bolt.horizontal.fill",
    "cable.connector",
    "camera.viewfinder",
    "checkmark",
    "checkmark.circle.fill",
    "checkmark.shield",
    "chevron.down",
    "chevron.right",
    "chevron.up",
    "desktopcomputer",
    "doc.on.doc",
    "dot.radiowaves.left.and.right",
    "ellipsis",
    "exclamationmark.octagon.fill",
    "exclamationmark.shield.fill",
    "exclamationmark.triangle.fill",
    "folder",
    "folder.badge.person.crop",
    "folder.fill",
    "gearshape",
    "gearshape.fill",
    "globe",
    "hand.raised.fingers.spread.fill",
    "info.circle.fill",
    "iphone",
    "laptopcomputer",
    "lock.iphone",
    "lock.open.desktopcomputer",
    "lock.open.iphone",
    "lock.shield.fill",
    "macmini",
    "macstudio",
    "mic.fill",
    "network",
    "number",
    "pause.fill",
    "power",
    "qrcode",
    "rectangle.dashed.badge.record",
    "trash",
    "video",
    "video.fill",
    "waveform.path.ecg",
    "wifi",
    "wifi.exclamationmark",
};

}  // namespace tavlin
