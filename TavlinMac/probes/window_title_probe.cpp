#include "TavlinMac/probes/window_title_probe.h"

#include <variant>
#include <vector>

#include "base/strings.h"
#include "kit/json_text.h"
#include "kit/uri_text.h"

namespace tavlin {

namespace {

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Whether the text parses as a URL, absolute or relative: no blanks or control characters, none of
// the characters a URL must escape, and every "%" a complete escape. Letters beyond ASCII are taken,
// as URL parsers that escape them on the way do.
bool readsAsURL(std::string_view text) {
    if (text.empty()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c <= 0x20 || c == 0x7F) return false;
        if (std::string_view("\"<>\\^`{|}").find(static_cast<char>(c)) != std::string_view::npos)
            return false;
        if (c == '%') {
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        }
    }
    return true;
}

// The path of a URL: without fragment, query, scheme and authority.
std::string_view urlPath(std::string_view url) {
    url = url.substr(0, url.find('#'));
    url = url.substr(0, url.find('?'));
    const std::size_t colon = url.find(':');
    const std::size_t slash = url.find('/');
    const bool hasScheme =
        colon != std::string_view::npos && colon > 0 && (slash == std::string_view::npos || colon < slash);
    if (hasScheme) url.remove_prefix(colon + 1);
    if (url.starts_with("//")) {
        url.remove_prefix(2);
        const std::size_t pathStart = url.find('/');
        url = pathStart == std::string_view::npos ? std::string_view() : url.substr(pathStart);
    }
    return url;
}

std::string trimmedString(Accessibility& accessibility, AccessibilityElement element,
                          const std::string& name) {
    const std::optional<std::string> value = accessibility.stringAttribute(element, name);
    return value ? std::string(trimmedView(*value)) : std::string();
}

}  // namespace

std::string WindowTitleProbe::documentName(std::string_view document) {
    if (!readsAsURL(document)) return std::string(document);
    std::string_view path = urlPath(document);
    // A directory's URL ends in a slash; its name is the component before it. The root keeps "/".
    while (path.size() > 1 && path.ends_with('/')) path.remove_suffix(1);
    if (path == "/") return "/";
    const std::size_t lastSlash = path.rfind('/');
    const std::string_view component =
        lastSlash == std::string_view::npos ? path : path.substr(lastSlash + 1);
    return percentDecodedURIComponent(component).value_or(std::string(component));
}

std::string WindowTitleProbe::composeTitle(std::string_view title, std::string_view document) {
    if (title.empty()) return std::string(document);
    if (document.empty()) return std::string(title);
    const std::string lowerTitle = asciiLowercased(title);
    if (lowerTitle.find(asciiLowercased(document)) != std::string::npos) return std::string(title);
    const std::string name = documentName(document);
    if (name.empty() || lowerTitle.find(asciiLowercased(name)) != std::string::npos)
        return std::string(title);
    return std::string(title) + " (" + name + ")";
}

std::string WindowTitleProbe::windowTitle(Accessibility& accessibility, AccessibilityElement window) {
    accessibility.setMessagingTimeout(window, messagingTimeout);
    return composeTitle(trimmedString(accessibility, window, "AXTitle"),
                        trimmedString(accessibility, window, "AXDocument"));
}

std::optional<std::string> WindowTitleProbe::frontWindowTitle(Accessibility& accessibility, int32_t pid) {
    if (pid < 1 || !accessibility.isTrusted()) return std::nullopt;
    const std::optional<AccessibilityElement> app = accessibility.applicationElement(pid);
    if (!app) return std::nullopt;
    accessibility.setMessagingTimeout(*app, messagingTimeout);

    // Asked one after the other: most applications answer with their focused window.
    for (const char* name : {"AXFocusedWindow", "AXMainWindow"}) {
        const std::optional<AccessibilityElement> window = accessibility.elementAttribute(*app, name);
        if (!window) continue;
        std::string title = windowTitle(accessibility, *window);
        if (!title.empty()) return title;
    }
    const std::optional<AccessibilityValue> windows = accessibility.attribute(*app, "AXWindows");
    const auto* list = windows ? std::get_if<std::vector<AccessibilityElement>>(&*windows) : nullptr;
    if (!list) return std::nullopt;
    for (const AccessibilityElement window : *list) {
        std::string title = windowTitle(accessibility, window);
        if (!title.empty()) return title;
    }
    return std::nullopt;
}

}  // namespace tavlin
