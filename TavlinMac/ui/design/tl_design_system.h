#pragma once

#include <QColor>
#include <QFont>
#include <QLocale>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "kit/wire_enums.h"

namespace tavlin {

class LocalizationStore;

// The appearance the interface is drawn in. `unknown` draws as light.
enum class Appearance { light, dark, unknown };

// Tells the current appearance; the default reads the application palette (a dark window colour
// means dark; without an application the appearance is unknown).
using AppearanceProvider = std::function<Appearance()>;

// The colours every page and component draws with, each a light and a dark value resolved against
// the appearance at the moment it is read, so a switch of appearance redraws without rebuilding.
class TLColor {
  public:
    struct Pair {
        QColor dark;
        QColor light;
    };

    static void setAppearanceProvider(AppearanceProvider provider);
    static Appearance appearance();
    static QColor resolve(const Pair& pair);

    static QColor windowBackground();
    static QColor cardFill();
    static QColor hairline();
    static QColor strongHairline();
    static QColor textPrimary();
    static QColor textSecondary();
    static QColor textTertiary();
    static QColor accent();
    static QColor accentSoft();
    static QColor onAccent();
    static QColor success();
    static QColor warning();
    static QColor danger();
    static QColor liveActivity();
};

// The fonts: the interface font at fixed pixel sizes (body text 13 px at scale 1).
class TLFont {
  public:
    static QFont pageTitle();
    static QFont title();
    static QFont headline();
    static QFont body();
    static QFont bodyEmphasis();
    static QFont caption();
    static QFont captionEmphasis();
    static QFont small();
    // Headline size with digits of one width, for numbers that change in place.
    static QFont metric();
    static QFont mono();
};

// Display formatters for transports and dates; dates are seconds since 1970. The date formatters
// are shared and switch their locale in place, so a language change shows on the next call.
class TLFormat {
  public:
    static std::string transportLabel(CVTransportKind kind, const LocalizationStore& store);
    // "Mar 5, 2026" in English, "2026年3月5日" in Chinese, in local time.
    static std::string mediumDate(double date, const QLocale& locale);
    // A short relative time such as "5 sec. ago" or "3天前" ("now" within a second).
    static std::string relativeTime(double date, double reference, const QLocale& locale);
};

// The symbol that stands for this computer.
class TLMacKind {
  public:
    // The symbol for a model identifier by its prefixes (laptopcomputer, macmini, macstudio,
    // desktopcomputer).
    static std::string symbolForModelIdentifier(std::string_view identifier);
    // This computer's symbol from its firmware's chassis type: laptops "laptopcomputer", mini PCs
    // "macmini", everything else (and an unreadable type) "desktopcomputer".
    static std::string symbolForChassisType(std::optional<int> chassisType);
    // Read once.
    static const std::string& symbolName();
};

}  // namespace tavlin
