#include <QApplication>
#include <QFont>
#include <QImage>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "tests/ui/ui_test_environment.h"

namespace tavlin {
namespace {

// Every character of the Chinese texts (the tables and the camera guide's own pairs) is drawn with a
// glyph of its own in the interface font, not with the box that stands for a character no installed
// font has (the CJK font package provides them; without it the texts show boxes).
TEST(ChineseText, EveryCharacterOfTheChineseTableHasAGlyph) {
    QFont font = QApplication::font();
    font.setPixelSize(26);
    const QImage box = drawnCharacter(U'\U0010FFFD', font);
    std::vector<QString> texts;
    for (const auto& [key, text] : LocalizationStore::table("zh-Hans"))
        texts.push_back(QString::fromStdString(text));
    for (bool ready : {false, true}) {
        const auto guide = CameraSetupGuideTexts::forLocale(QStringLiteral("zh_CN"), ready);
        texts.insert(texts.end(), {guide.title, guide.subtitle, guide.step1Title, guide.step1Detail,
                                   guide.step2Title, guide.step2Detail, guide.closeButton});
    }
    std::set<char32_t> characters;
    for (const QString& text : texts)
        for (char32_t c : text.toStdU32String())
            if (c > 0x7F && c != U'\u00A0') characters.insert(c);
    ASSERT_FALSE(characters.empty());
    for (char32_t c : characters)
        EXPECT_NE(drawnCharacter(c, font), box) << "U+" << std::hex << uint32_t(c) << " draws as a box";
}

}  // namespace
}  // namespace tavlin
