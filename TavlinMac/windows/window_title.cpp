#include "TavlinMac/windows/window_title.h"

#include <array>
#include <vector>

#include "base/strings.h"
#include "kit/text_diff_unicode.h"

namespace tavlin {

namespace {

constexpr std::size_t maxTitleCharacters = 72;
constexpr std::size_t documentHead = 44;
constexpr std::size_t documentTail = 27;

constexpr std::array<std::string_view, 54> documentExtensions = {
    "pptx", "ppt",  "docx", "doc",    "xlsx",  "xls",  "pdf",  "pages", "key",  "numbers", "rtf",
    "rtfd", "txt",  "md",   "csv",    "swift", "m",    "mm",   "h",     "c",    "cpp",     "py",
    "js",   "ts",   "tsx",  "jsx",    "json",  "yaml", "yml",  "xml",   "html", "css",     "rs",
    "go",   "java", "kt",   "sh",     "png",   "jpg",  "jpeg", "heic",  "webp", "gif",     "svg",
    "psd",  "ai",   "fig",  "sketch", "mp4",   "mov",  "mkv",  "mp3",   "wav",  "zip"};

std::string oneLine(std::string_view raw) {
    std::string out(raw);
    for (char& c : out) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return out;
}

// Cuts " — App", " - App" or " – App" off the end, the first of them that fits.
std::string withoutAppSuffix(std::string title, std::string_view appName) {
    const std::string_view app = trimmedText(appName);
    if (app.empty()) return title;
    for (std::string_view separator : {" \u2014 ", " - ", " \u2013 "}) {
        const std::string suffix = std::string(separator) + std::string(app);
        if (characterCount(suffix) < characterCount(title) && title.ends_with(suffix)) {
            return std::string(trimmedText(std::string_view(title).substr(0, title.size() - suffix.size())));
        }
    }
    return title;
}

}  // namespace

bool isDocumentName(std::string_view text) {
    const std::string extension = lowerCasedExtension(text);
    if (extension.empty()) return false;
    for (std::string_view known : documentExtensions) {
        if (extension == known) return true;
    }
    return false;
}

std::string cleanWindowTitle(std::string_view raw, std::string_view appName) {
    const std::string line = oneLine(raw);
    std::string title(trimmedText(line));
    if (title.empty()) return title;
    title = withoutAppSuffix(std::move(title), appName);

    const auto characters = graphemeSpans(title);
    if (characters.size() <= maxTitleCharacters) return title;
    const auto bytesOf = [&](std::size_t from, std::size_t to) {
        return title.substr(characters[from].byteStart,
                            characters[to - 1].byteEnd - characters[from].byteStart);
    };
    if (isDocumentName(title)) {
        return bytesOf(0, documentHead) + "\u2026" +
               bytesOf(characters.size() - documentTail, characters.size());
    }
    return std::string(trimmedText(bytesOf(0, maxTitleCharacters)));
}

}  // namespace tavlin
