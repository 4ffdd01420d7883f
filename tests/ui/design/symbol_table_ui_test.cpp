#include "TavlinMac/ui/design/symbol_table.h"

#include <QDir>
#include <QImage>
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "TavlinMac/ui/design/status_icon.h"

namespace tavlin {
namespace {

// Every listed symbol draws ink in its tint (edges blend, so mostly covered pixels count), spread over the frame rather than a speck, at 1x and 2x.
TEST(SymbolTable, EverySymbolDrawsInItsTint) {
    const QColor tint(30, 120, 200);
    for (std::string_view name : symbolNames) {
        for (qreal ratio : {1.0, 2.0}) {
            const QImage image = tintedSymbol(std::string(name), tint, 14, ratio).toImage();
            ASSERT_FALSE(image.isNull()) << name;
            QRect ink;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) {
                    const QColor c = image.pixelColor(x, y);
                    if (c.alpha() >= 128 && std::abs(c.red() - tint.red()) <= 6 &&
                        std::abs(c.green() - tint.green()) <= 6 && std::abs(c.blue() - tint.blue()) <= 6)
                        ink |= QRect(x, y, 1, 1);
                }
            EXPECT_FALSE(ink.isEmpty()) << name << " at " << ratio;
            EXPECT_GE(std::max(ink.width(), ink.height()), int(8 * ratio)) << name << " at " << ratio;
        }
    }
    EXPECT_TRUE(tintedSymbol("no.such.symbol", tint, 14).isNull());
}

// The table and the bundle hold the same names, so nothing is bundled unused or listed unbundled.
TEST(SymbolTable, ListsExactlyTheBundledSymbols) {
    tintedSymbol(std::string(symbolNames.front()), Qt::black, 14);  // registers the bundle
    std::set<std::string> bundled;
    for (const QString& file : QDir(":/status").entryList({"*.svg"}))
        bundled.insert(file.chopped(4).toStdString());
    const std::set<std::string> listed(symbolNames.begin(), symbolNames.end());
    EXPECT_EQ(listed.size(), symbolNames.size()) << "a name listed twice";
    EXPECT_EQ(bundled, listed);
}

}  // namespace
}  // namespace tavlin
