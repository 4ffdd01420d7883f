#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string>

#include "TavlinMac/ui/design/status_appearance.h"

namespace tavlin {

QColor tintColor(StatusTint tint);

// A bundled symbol (":/status/NAME.svg") drawn `side` pixels square in `tint`; null when there is no
// such symbol.
QPixmap tintedSymbol(const std::string& symbol, const QColor& tint, int side, qreal pixelRatio = 1);

// A bundled symbol in the tint colour; a null icon when there is no such symbol.
QIcon statusSymbolIcon(const std::string& symbol, StatusTint tint);

// The drawn state icon, 20 by 18: a device body, filled with a dot and a bar punched out when
// connected, outlined with a bar otherwise, and a badge in the corner for a warning. Drawn in the
// palette's text colour, like the other icons of the panel.
QIcon makeStatusIcon(bool connected, bool warning);

// The icon of an appearance.
QIcon statusIcon(const StatusAppearance& appearance);

}  // namespace tavlin
