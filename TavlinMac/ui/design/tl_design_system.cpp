#include "TavlinMac/ui/design/tl_design_system.h"

#include <QApplication>
#include <QDateTime>
#include <QFontDatabase>
#include <QPalette>
#include <array>
#include <cmath>

#include "TavlinMac/ui/strings/localization_store.h"
#include "platform/machine_kind.h"

namespace tavlin {

namespace {

Appearance paletteAppearance() {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return Appearance::unknown;
    return QApplication::palette().color(QPalette::Window).lightness() < 128 ? Appearance::dark : Appearance::light;
}

AppearanceProvider& provider() {
    static AppearanceProvider current = paletteAppearance;
    return current;
}

QColor hex(unsigned rgb, double alpha = 1) {
    QColor c = QColor::fromRgb(QRgb(rgb));
    c.setAlphaF(float(alpha));
    return c;
}
QColor white(double alpha) {
    return hex(0xFFFFFF, alpha);
}
QColor black(double alpha) {
    return hex(0x000000, alpha);
}

QFont fontOf(int pixelSize, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    return font;
}

bool isChinese(const QLocale& locale) {
    return locale.language() == QLocale::Chinese;
}

}  // namespace

void TLColor::setAppearanceProvider(AppearanceProvider next) {
    provider() = next ? std::move(next) : AppearanceProvider(paletteAppearance);
}

Appearance TLColor::appearance() {
    return provider()();
}

QColor TLColor::resolve(const Pair& pair) {
    return appearance() == Appearance::dark ? pair.dark : pair.light;
}

#define TL_COLOR(name, dark, light)                   \
    QColor TLColor::name() {                          \
        static const Pair pair{dark, light};          \
        return resolve(pair);                         \
    }
TL_COLOR(windowBackground, hex(0x0B0C10), hex(0xF3F5F8))
TL_COLOR(cardFill, white(0.055), white(0.78))
TL_COLOR(hairline, white(0.09), black(0.045))
TL_COLOR(strongHairline, white(0.13), black(0.08))
TL_COLOR(textPrimary, white(0.92), hex(0x0E1116, 0.92))
TL_COLOR(textSecondary, white(0.62), hex(0x0E1116, 0.60))
TL_COLOR(textTertiary, white(0.40), hex(0x0E1116, 0.42))
TL_COLOR(accent, hex(0xA9D8F7), hex(0x1F78BD))
TL_COLOR(accentSoft, hex(0xA9D8F7, 0.14), hex(0x1F78BD, 0.10))
TL_COLOR(onAccent, hex(0x06141D), white(1))
TL_COLOR(success, hex(0x6FD9A8), hex(0x1F8B58))
TL_COLOR(warning, hex(0xF2BE6A), hex(0xB87814))
TL_COLOR(danger, hex(0xF27D76), hex(0xC93B34))
TL_COLOR(liveActivity, hex(0xFF9F0A), hex(0xC25E00))
#undef TL_COLOR

QFont TLFont::pageTitle() {
    return fontOf(26, QFont::DemiBold);
}
QFont TLFont::title() {
    return fontOf(20, QFont::DemiBold);
}
QFont TLFont::headline() {
    return fontOf(15, QFont::DemiBold);
}
QFont TLFont::body() {
    return fontOf(13, QFont::Normal);
}
QFont TLFont::bodyEmphasis() {
    return fontOf(13, QFont::Medium);
}
QFont TLFont::caption() {
    return fontOf(12, QFont::Normal);
}
QFont TLFont::captionEmphasis() {
    return fontOf(12, QFont::Medium);
}
QFont TLFont::small() {
    return fontOf(11, QFont::Medium);
}
QFont TLFont::metric() {
    // The sans fonts here (DejaVu, WenQuanYi) draw their digits at one width by default; this Qt
    // cannot ask for the "tnum" feature explicitly.
    return fontOf(15, QFont::DemiBold);
}
QFont TLFont::mono() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    return font;
}

std::string TLFormat::transportLabel(CVTransportKind kind, const LocalizationStore& store) {
    switch (kind) {
        case CVTransportKind::usb:
            return store.localized("devices.transport.usb");
        case CVTransportKind::awdl:
            return store.localized("devices.transport.p2p");
        case CVTransportKind::lan:
            return store.localized("devices.transport.wifi");
        case CVTransportKind::relay:
            break;
    }
    return store.localized("devices.transport.relay");
}

std::string TLFormat::mediumDate(double date, const QLocale& locale) {
    // One shared formatter whose locale is switched in place when another is asked for.
    static QLocale current(QLocale::English, QLocale::UnitedStates);
    if (current != locale) current = locale;
    if (!std::isfinite(date)) return "—";
    const QDate day = QDateTime::fromMSecsSinceEpoch(qint64(date * 1000)).date();
    return current.toString(day, isChinese(current) ? QStringLiteral("yyyy年M月d日") : QStringLiteral("MMM d, yyyy"))
        .toStdString();
}

std::string TLFormat::relativeTime(double date, double reference, const QLocale& locale) {
    if (!std::isfinite(date) || !std::isfinite(reference)) return "—";
    const bool zh = isChinese(locale);
    const double delta = date - reference;
    const double seconds = std::fabs(delta);
    if (seconds < 1) return zh ? "现在" : "now";
    struct Unit {
        double length;
        const char* en;
        const char* enPlural;
        const char* zh;
    };
    static const std::array<Unit, 6> units = {{
        {1, "sec.", "sec.", "秒钟"},
        {60, "min.", "min.", "分钟"},
        {3600, "hr.", "hr.", "小时"},
        {86400, "day", "days", "天"},
        {7 * 86400, "wk.", "wk.", "周"},
        {30 * 86400, "mo.", "mo.", "个月"},
    }};
    static const std::array<double, 6> upTo = {60, 3600, 86400, 7 * 86400, 30 * 86400, INFINITY};
    size_t i = 0;
    while (seconds >= upTo[i]) ++i;
    const auto count = static_cast<long long>(std::floor(seconds / units[i].length));
    QLocale plain = locale;
    plain.setNumberOptions(QLocale::OmitGroupSeparator);
    const std::string number = plain.toString(count).toStdString();
    if (zh) return number + units[i].zh + (delta < 0 ? "前" : "后");
    const std::string unit = count == 1 ? units[i].en : units[i].enPlural;
    return delta < 0 ? number + " " + unit + " ago" : "in " + number + " " + unit;
}

std::string TLMacKind::symbolForModelIdentifier(std::string_view id) {
    auto startsWithAny = [id](std::initializer_list<std::string_view> prefixes) {
        for (auto p : prefixes)
            if (id.starts_with(p)) return true;
        return false;
    };
    if (id.starts_with("MacBook")) return "laptopcomputer";
    if (id.starts_with("Macmini")) return "macmini";
    if (id.starts_with("iMac")) return "desktopcomputer";
    if (startsWithAny({"MacStudio", "Mac13,", "Mac14,13", "Mac14,14"})) return "macstudio";
    if (startsWithAny({"Mac14,3", "Mac14,12", "Mac16,10", "Mac16,11", "Mac17,15", "Mac17,16"})) return "macmini";
    if (!startsWithAny({"Mac14,", "Mac15,", "Mac16,"})) return "desktopcomputer";
    if (startsWithAny({"Mac15,4", "Mac15,5", "Mac16,2", "Mac16,3"})) return "desktopcomputer";
    if (startsWithAny({"Mac14,2", "Mac14,5", "Mac14,6", "Mac14,7", "Mac14,9", "Mac14,10", "Mac14,15", "Mac15,3",
                       "Mac15,6", "Mac15,7", "Mac15,8", "Mac15,9", "Mac15,10", "Mac15,11", "Mac15,12", "Mac15,13",
                       "Mac16,1", "Mac16,5", "Mac16,6", "Mac16,7", "Mac16,8", "Mac16,12", "Mac16,13"}))
        return "laptopcomputer";
    return "macstudio";
}

std::string TLMacKind::symbolForChassisType(std::optional<int> chassisType) {
    switch (platform::machineKind(chassisType)) {
        case platform::MachineKind::laptop:
            return "laptopcomputer";
        case platform::MachineKind::miniPC:
            return "macmini";
        case platform::MachineKind::desktop:
            break;
    }
    return "desktopcomputer";
}

const std::string& TLMacKind::symbolName() {
    static const std::string symbol = symbolForChassisType(platform::chassisType());
    return symbol;
}

}  // namespace tavlin
