#include "TavlinMac/ui/design/tl_design_system.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include "TavlinMac/ui/strings/localization_store.h"
#include "tests/ui/design_fixtures.h"

namespace tavlin {
namespace {

const QLocale en(QLocale::English, QLocale::UnitedStates);
const QLocale zh(QLocale::Chinese, QLocale::SimplifiedHanScript, QLocale::China);

TEST(TLColor, DarkLightAndUnknownAppearances) {
    {
        AppearanceOverride dark(Appearance::dark);
        EXPECT_EQ(TLColor::windowBackground(), QColor(0x0B, 0x0C, 0x10));
        EXPECT_NEAR(TLColor::textSecondary().alphaF(), 0.62, 0.001);
        EXPECT_EQ(TLColor::accent(), QColor(0xA9, 0xD8, 0xF7));
    }
    {
        AppearanceOverride light(Appearance::light);
        EXPECT_EQ(TLColor::windowBackground(), QColor(0xF3, 0xF5, 0xF8));
        EXPECT_NEAR(TLColor::textSecondary().alphaF(), 0.60, 0.001);
        EXPECT_EQ(TLColor::onAccent(), QColor(Qt::white));
    }
    // Switching the appearance reads the other value of the same token; unknown draws as light.
    AppearanceOverride unknown(Appearance::unknown);
    EXPECT_EQ(TLColor::windowBackground(), QColor(0xF3, 0xF5, 0xF8));
    EXPECT_EQ(TLColor::hairline().rgb(), qRgb(0, 0, 0));
    EXPECT_NEAR(TLColor::hairline().alphaF(), 0.045, 0.001);
}

TEST(TLFormat, TransportLabelsComeFromTheStore) {
    LocalizationStore store(nullptr, [] { return std::vector<std::string>{"en-US"}; });
    const std::pair<CVTransportKind, std::string> cases[] = {
        {CVTransportKind::usb, "devices.transport.usb"},
        {CVTransportKind::awdl, "devices.transport.p2p"},
        {CVTransportKind::lan, "devices.transport.wifi"},
        {CVTransportKind::relay, "devices.transport.relay"},
    };
    for (const auto& [kind, key] : cases) EXPECT_EQ(TLFormat::transportLabel(kind, store), store.localized(key));
    EXPECT_EQ(TLFormat::transportLabel(CVTransportKind::awdl, store), "Direct Wi-Fi");
}

TEST(TLFormat, MediumDateSwitchesItsLocaleInPlace) {
    const double noon = QDateTime(QDate(2026, 3, 5), QTime(12, 0)).toMSecsSinceEpoch() / 1000.0;
    EXPECT_EQ(TLFormat::mediumDate(noon, zh), "2026年3月5日");
    EXPECT_EQ(TLFormat::mediumDate(noon, en), "Mar 5, 2026");
    EXPECT_EQ(TLFormat::mediumDate(noon, zh), "2026年3月5日");
}

TEST(TLFormat, ShortRelativeTimesInBothLanguages) {
    const double now = 2000000000;
    struct Case {
        double ago;
        std::string en;
        std::string zh;
    };
    const Case cases[] = {
        {0.4, "now", "现在"},
        {5, "5 sec. ago", "5秒钟前"},
        {59, "59 sec. ago", "59秒钟前"},
        {60, "1 min. ago", "1分钟前"},
        {3599, "59 min. ago", "59分钟前"},
        {7200, "2 hr. ago", "2小时前"},
        {86400, "1 day ago", "1天前"},
        {3 * 86400, "3 days ago", "3天前"},
        {14 * 86400, "2 wk. ago", "2周前"},
        {30 * 86400, "1 mo. ago", "1个月前"},
        {-90, "in 1 min.", "1分钟后"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLFormat::relativeTime(now - c.ago, now, en), c.en) << c.ago;
        EXPECT_EQ(TLFormat::relativeTime(now - c.ago, now, zh), c.zh) << c.ago;
    }
}

TEST(TLMacKind, ModelIdentifierPrefixes) {
    const std::pair<std::string, std::string> cases[] = {
        {"MacBookPro18,3", "laptopcomputer"}, {"Macmini9,1", "macmini"},     {"iMac21,1", "desktopcomputer"},
        {"Mac13,1", "macstudio"},             {"Mac14,3", "macmini"},        {"Mac16,10", "macmini"},
        {"Mac15,4", "desktopcomputer"},       {"Mac15,12", "laptopcomputer"}, {"Mac14,1", "macstudio"},
        {"MacPro7,1", "desktopcomputer"},     {"", "desktopcomputer"},       {"Mac16,1", "laptopcomputer"},
    };
    for (const auto& [id, symbol] : cases) EXPECT_EQ(TLMacKind::symbolForModelIdentifier(id), symbol) << id;
}

TEST(TLMacKind, SymbolFromTheChassisType) {
    EXPECT_EQ(TLMacKind::symbolForChassisType(9), "laptopcomputer");
    EXPECT_EQ(TLMacKind::symbolForChassisType(35), "macmini");
    EXPECT_EQ(TLMacKind::symbolForChassisType(3), "desktopcomputer");
    EXPECT_EQ(TLMacKind::symbolForChassisType(std::nullopt), "desktopcomputer");
}

}  // namespace
}  // namespace tavlin
