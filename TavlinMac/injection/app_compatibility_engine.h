#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "TavlinMac/services/app_behavior_profile.h"
#include "platform/user_defaults.h"

namespace tavlin {

// Classifies the front application into the profile the input paths adapt to. Stateless and uncached:
// callers ask afresh for each decision, from any thread.
class AppCompatibilityEngine {
  public:
    AppCompatibilityEngine() = delete;

    // `bundleID`, `name` and `windowTitle` may be empty when unknown; `isIOSApp` marks a phone or tablet
    // application. The first matching rule decides; unknown applications get the default profile.
    static AppBehaviorProfile profile(std::string_view bundleID, std::string_view name,
                                      std::string_view windowTitle, bool isIOSApp);

    // The name of the settings suite that holds the system's scroll-gesture zoom switch.
    static constexpr std::string_view universalAccessSuite = "com.apple.universalaccess";

    // Whether the system zooms the screen on modifier plus scroll, read afresh from that suite each
    // time; a suite that could not be opened (null) or a missing key reads as off.
    static bool systemScrollZoomEnabled(const UserDefaults* universalAccess);

    // Trimmed of white space and line breaks at both ends, then lower-cased; the form every word list
    // compares against.
    static std::string normalized(std::string_view text);

    // The predicates take normalized strings.
    static bool isWPSImageViewer(std::string_view b, std::string_view n, std::string_view t);
    static bool titleSuggestsPresentation(std::string_view t);
    static bool titleSuggestsSpreadsheet(std::string_view t);
    static bool titleSuggestsImageViewer(std::string_view t);
    static bool isTerminalApp(std::string_view b, std::string_view n);
    static bool isGameOrRemoteApp(std::string_view b, std::string_view n);
    static bool isProCreativeApp(std::string_view b, std::string_view n);
    static bool isDesignCanvasApp(std::string_view b, std::string_view n);
    static bool isCodeEditorApp(std::string_view b, std::string_view n);
    static bool isBrowserApp(std::string_view b, std::string_view n);
    static bool isViewerApp(std::string_view b, std::string_view n);
    static bool isVideoPlayerApp(std::string_view b, std::string_view n);
    static std::optional<MacToolkitFamily> chatAppFamily(std::string_view b, std::string_view n);
    static bool isQtApp(std::string_view b, std::string_view n);
};

}  // namespace tavlin
