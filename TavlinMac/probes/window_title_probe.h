#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/accessibility.h"

namespace tavlin {

// Reads window titles through the accessibility tree, briefly: every element asked waits at most
// `messagingTimeout` for its application. Call on a lane, never on the main thread.
class WindowTitleProbe {
  public:
    WindowTitleProbe() = delete;

    static constexpr double messagingTimeout = 0.15;

    // The first non-empty title of the application's focused window, main window, then each of its
    // windows; absent when none has one. Without a trusted tree there is no answer: no window list
    // stands behind it here.
    static std::optional<std::string> frontWindowTitle(Accessibility& accessibility, int32_t pid);

    // The window's title, with its document's name in parentheses when the title does not already
    // name it; the document alone when there is no title. Possibly empty.
    static std::string windowTitle(Accessibility& accessibility, AccessibilityElement window);

    // The name a document attribute stands for: the last path component of a URL (percent escapes
    // decoded), or the text itself when it does not read as a URL.
    static std::string documentName(std::string_view document);

    // The title and the document attribute as windowTitle composes them.
    static std::string composeTitle(std::string_view title, std::string_view document);
};

}  // namespace tavlin
