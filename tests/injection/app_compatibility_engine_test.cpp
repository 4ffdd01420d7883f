#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "TavlinMac/injection/app_compatibility_engine.h"
#include "TavlinMac/injection/app_profile_behaviors.h"

namespace tavlin {

void PrintTo(const AppBehaviorProfile& p, std::ostream* os) {
    *os << rawValue(p.family) << " " << rawValue(p.scroll) << " " << rawValue(p.zoom) << " nav#"
        << p.horizontalNav.value.index();
    if (auto* s = std::get_if<HorizontalNavPolicy::menuDiscoveredOrShortcut>(&p.horizontalNav.value))
        *os << "(" << s->back << "," << s->forward << ")";
    *os << " " << rawValue(p.newline) << (p.isTerminalEmulator ? " terminal" : "")
        << (p.prefersRelativeMouseWhenLocked ? " relative" : "") << (p.isImageViewer ? " images" : "");
}

namespace {

using F = MacToolkitFamily;
using S = ScrollBehaviorPolicy;
using Z = ZoomBehaviorPolicy;
using NL = NewlineBehavior;
using Nav = HorizontalNavPolicy;

const Nav slides{Nav::presentationSlides{}};
const Nav arrows{Nav::arrowKeys{}};
const Nav off{Nav::disabled{}};
Nav keys(std::string back, std::string forward) {
    return {Nav::menuDiscoveredOrShortcut{std::move(back), std::move(forward)}};
}

enum Flag { none = 0, terminal = 1, relative = 2, images = 4 };

AppBehaviorProfile expect(F family, S scroll, Z zoom, Nav nav, NL newline, int flags = none) {
    return {family,
            scroll,
            zoom,
            std::move(nav),
            newline,
            (flags & terminal) != 0,
            (flags & relative) != 0,
            (flags & images) != 0};
}

struct Case {
    const char* bundleID;
    const char* name;
    const char* title;
    bool isIOSApp;
    AppBehaviorProfile profile;
};

TEST(AppCompatibilityEngine, ClassifiesByTheFirstMatchingRule) {
    const AppBehaviorProfile standard =
        expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("", ""), NL::plainReturn);
    const Case cases[] = {
        {"", "", "", false, standard},
        {"", "", "", true,
         expect(F::catalyst, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("", ""), NL::plainReturn)},
        {" Com.Apple.KEYNOTE\n", "", "", false,
         expect(F::iWork, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, slides, NL::plainReturn)},
        {"com.apple.iwork.numbers", "", "", false,
         expect(F::iWork, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::optionReturn)},
        {"com.apple.iwork.pages", "", "", false,
         expect(F::iWork, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::plainReturn)},
        // WPS: the title decides between slides and spreadsheets; its picture viewer comes before both.
        {"com.kingsoft.wpsoffice.mac", "WPS Office", "季度汇报 幻灯片", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, slides, NL::plainReturn)},
        {"com.kingsoft.wpsoffice.mac", "WPS Office", "Budget.XLSX", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, off, NL::optionReturn)},
        {"com.kingsoft.wpsoffice.mac", "WPS Office", "Letter.docx", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, off, NL::plainReturn)},
        {"com.kingsoft.wpsphoto", "", "Deck.pptx", false,
         expect(F::qt, S::discreteLineWheel, Z::ctrlLineWheelSafe, arrows, NL::plainReturn, images)},
        {"", "WPS Office", "图片预览", false,
         expect(F::qt, S::discreteLineWheel, Z::ctrlLineWheelSafe, arrows, NL::plainReturn, images)},
        {"", "MICROSOFT Word", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::plainReturn)},
        {"", "Word", "", false, standard},
        {"dev.zed.zed-preview", "", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("ctrl+-", "ctrl+shift+-"),
                NL::plainReturn)},
        {"dev.zed.other", "", "", false, standard},
        {"org.xquartz.x11", "", "", false,
         expect(F::qt, S::discreteLineWheel, Z::ctrlLineWheelSafe, off, NL::plainReturn)},
        {"org.macosforge.xquartz", "", "", false,
         expect(F::qt, S::discreteLineWheel, Z::ctrlLineWheelSafe, off, NL::plainReturn)},
        {"com.apple.mobilesms", "messages", "", false,
         expect(F::catalyst, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::shiftReturn)},
        {"org.example.chat", "Messages", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::shiftReturn)},
        {"com.tinyspeck.slackmacgap", "", "", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, off, NL::shiftReturn)},
        {"com.tinyspeck.slackmacgap", "", "Preview of shot.png", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, arrows, NL::shiftReturn, images)},
        {"com.apple.quicktimeplayerx", "", "", false,
         expect(F::mediaPlayer, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, arrows, NL::plainReturn)},
        {"com.apple.preview", "", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, arrows, NL::plainReturn, images)},
        // Rule order: a terminal by name, unless an office rule came first; screen sharing is remote.
        {"org.example.anything", "kitty", "", false,
         expect(F::terminal, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::plainReturn, terminal)},
        {"com.microsoft.excel", "kitty", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::optionReturn)},
        {"com.apple.screensharing", "", "", false,
         expect(F::gameOrRemote, S::nativePhased2D, Z::none, off, NL::plainReturn, relative)},
        {"com.google.Chrome", "", "", false,
         expect(F::browser, S::webProtected, Z::menuDiscoveredOrCmdPlus, keys("cmd+[", "cmd+]"),
                NL::shiftReturn)},
        {"", "\u3000Safari\u2028", "", false,
         expect(F::browser, S::webProtected, Z::menuDiscoveredOrCmdPlus, keys("cmd+[", "cmd+]"),
                NL::shiftReturn)},
        {"com.microsoft.VSCode", "", "", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, keys("ctrl+-", "ctrl+shift+-"),
                NL::plainReturn)},
        {"com.google.antigravity", "", "", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, keys("ctrl+-", "ctrl+shift+-"),
                NL::shiftReturn)},
        {"com.jetbrains.intellij", "", "", false,
         expect(F::jvm, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("opt+cmd+left", "opt+cmd+right"),
                NL::plainReturn)},
        {"com.adobe.Photoshop", "", "", false,
         expect(F::creativeCanvas, S::nativePhased2D, Z::optContinuousWheel, off, NL::plainReturn)},
        {"", "Affinity Designer 2", "", false,
         expect(F::creativeCanvas, S::nativePhased2D, Z::cmdContinuousWheel, off, NL::plainReturn)},
        {"", "Affinity", "", false, standard},  // the prefix needs its trailing space
        {"com.apple.tv", "", "", false,
         expect(F::catalyst, S::nativePhased2D, Z::none, keys("cmd+[", "cmd+]"), NL::plainReturn)},
        {"org.qt-project.designer", "", "", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, off, NL::plainReturn)},
        // Linux identifiers take the rules of the same programs, with the keys Linux gives them.
        {"code", "Visual Studio Code", "", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, keys("ctrl+opt+-", "ctrl+shift+-"),
                NL::plainReturn)},
        {"jetbrains-idea", "IntelliJ IDEA", "", false,
         expect(F::jvm, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("opt+cmd+left", "opt+cmd+right"),
                NL::plainReturn)},
        {"onlyoffice-desktopeditors", "ONLYOFFICE", "Budget.xlsx", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, off, NL::optionReturn)},
        {"libreoffice-writer", "LibreOffice Writer", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, off, NL::plainReturn)},
        {"steam_app_1091500", "Cyberpunk 2077", "", false,
         expect(F::gameOrRemote, S::nativePhased2D, Z::none, off, NL::plainReturn, relative)},
        {"org.gnome.Nautilus", "Files", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, keys("cmd+[", "cmd+]"),
                NL::plainReturn)},
        {"org.gnome.eog", "Image Viewer", "", false,
         expect(F::appKit, S::nativePhased2D, Z::menuDiscoveredOrCmdPlus, arrows, NL::plainReturn, images)},
        {"signal-desktop", "Signal", "", false,
         expect(F::electron, S::webProtected, Z::menuDiscoveredOrCmdPlus, off, NL::shiftReturn)},
        {"org.inkscape.Inkscape", "Inkscape", "", false,
         expect(F::creativeCanvas, S::nativePhased2D, Z::cmdContinuousWheel, off, NL::plainReturn)},
        {"com.obsproject.Studio", "OBS Studio", "", false,
         expect(F::qt, S::nativePhased2D, Z::ctrlLineWheelSafe, off, NL::plainReturn)},
        // A class without a desktop file stays unknown.
        {"Thing", "Thing", "", false, standard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.bundleID) + " | " + c.name + " | " + c.title);
        EXPECT_EQ(AppCompatibilityEngine::profile(c.bundleID, c.name, c.title, c.isIOSApp), c.profile);
    }
}

TEST(AppCompatibilityEngine, NormalizesOnlyTheEndsAndTheCase) {
    EXPECT_EQ(AppCompatibilityEngine::normalized(" \t\u00A0Google CHROME\r\n\u3000"), "google chrome");
    // Inner white space and caseless scripts stay; a broken sequence at the end is kept, not misread.
    EXPECT_EQ(AppCompatibilityEngine::normalized("Numbers 表格"), "numbers 表格");
    EXPECT_EQ(AppCompatibilityEngine::normalized("App\xE3\x80"), "app\xE3\x80");
    EXPECT_EQ(AppCompatibilityEngine::normalized("\u2003"), "");
}

TEST(AppCompatibilityEngine, EngineAsksTheClassifierForRelativeMotion) {
    AppProfileBehaviors behaviors;
    EXPECT_TRUE(behaviors.prefersRelativeMouse("com.moonlight-stream.Moonlight", ""));
    EXPECT_TRUE(behaviors.prefersRelativeMouse("", "RustDesk"));
    EXPECT_FALSE(behaviors.prefersRelativeMouse("org.gnome.TextEditor", "Text Editor"));
}

TEST(AppCompatibilityEngine, ScrollZoomSettingIsOnOnlyWhenStoredAsTrue) {
    EXPECT_FALSE(AppCompatibilityEngine::systemScrollZoomEnabled(nullptr));
    MemoryUserDefaults suite;
    EXPECT_FALSE(AppCompatibilityEngine::systemScrollZoomEnabled(&suite));
    suite.setString("closeViewScrollWheelToggle", "true");
    EXPECT_FALSE(AppCompatibilityEngine::systemScrollZoomEnabled(&suite));
    suite.setBool("closeViewScrollWheelToggle", true);
    EXPECT_TRUE(AppCompatibilityEngine::systemScrollZoomEnabled(&suite));
}

TEST(AppCompatibilityEngine, PolicyNamesRoundTrip) {
    for (MacToolkitFamily f : allCases<MacToolkitFamily>())
        EXPECT_EQ(fromRaw<MacToolkitFamily>(rawValue(f)), f);
    for (ScrollBehaviorPolicy s : allCases<ScrollBehaviorPolicy>())
        EXPECT_EQ(fromRaw<ScrollBehaviorPolicy>(rawValue(s)), s);
    for (ZoomBehaviorPolicy z : allCases<ZoomBehaviorPolicy>())
        EXPECT_EQ(fromRaw<ZoomBehaviorPolicy>(rawValue(z)), z);
    for (NewlineBehavior n : allCases<NewlineBehavior>()) EXPECT_EQ(fromRaw<NewlineBehavior>(rawValue(n)), n);
    EXPECT_EQ(fromRaw<ZoomBehaviorPolicy>("None"), std::nullopt);
    EXPECT_NE(keys("cmd+[", "cmd+]"), keys("cmd+[", ""));
}

}  // namespace
}  // namespace tavlin
