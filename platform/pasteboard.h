#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavlin {

// The media types the clipboard is read and written in.
namespace pasteboard_type {
inline constexpr std::string_view gif = "image/gif";
inline constexpr std::string_view png = "image/png";
inline constexpr std::string_view tiff = "image/tiff";
// File URLs, one URI a line.
inline constexpr std::string_view uriList = "text/uri-list";
inline constexpr std::string_view rtf = "text/rtf";
// What some programs offer RTF as; read only.
inline constexpr std::string_view rtfAlternative = "application/rtf";
inline constexpr std::string_view html = "text/html";
// UTF-8 text.
inline constexpr std::string_view text = "text/plain";
// The file-name list that file managers paste: "copy", then the URIs, a line each.
inline constexpr std::string_view copiedFiles = "x-special/gnome-copied-files";
}  // namespace pasteboard_type

struct PasteboardRepresentation {
    std::string type;
    std::string bytes;
    bool operator==(const PasteboardRepresentation&) const = default;
};

// The one item on the clipboard: its representations, one per type.
using PasteboardItem = std::vector<PasteboardRepresentation>;

// One representation as a bounded read found it.
struct PasteboardData {
    // failed: the owner did not answer, or stopped before the transfer was complete; what the
    // clipboard holds is not known, which is not the same as holding nothing.
    enum class Status { absent, ok, tooLarge, failed };
    Status status = Status::absent;
    // The bytes, when ok.
    std::string bytes;
    // ok: the size of the bytes. tooLarge: the size the owner announced, or, when it announced none,
    // what had arrived when the read stopped; above the read's limit either way.
    int64_t size = 0;

    bool ok() const { return status == Status::ok; }
    bool tooLarge() const { return status == Status::tooLarge; }
    bool failed() const { return status == Status::failed; }
    static PasteboardData absent() { return {}; }
    static PasteboardData failure() { return {Status::failed, {}, 0}; }
    static PasteboardData within(std::string bytes) {
        const auto size = int64_t(bytes.size());
        return {Status::ok, std::move(bytes), size};
    }
    static PasteboardData over(int64_t size) { return {Status::tooLarge, {}, size}; }
};

// The system clipboard. Unless runsOnCallerThread(), every operation but changeCountNow() belongs on the
// GUI thread; the reads (types, knownSize, read) too unless readsOnCallerThread().
class Pasteboard {
  public:
    // The longest file list read; a list of a thousand long paths is far below it.
    static constexpr int64_t fileListMaxBytes = 1 << 20;

    virtual ~Pasteboard() = default;

    // True for a clipboard private to the process whose operations run on the caller's thread.
    virtual bool runsOnCallerThread() const = 0;
    // True when the reads may run on the caller's thread, although the writes belong on the GUI
    // thread: the clipboard is read over a connection of its own. The reads then serialize themselves.
    virtual bool readsOnCallerThread() const { return runsOnCallerThread(); }

    // A number that grows whenever anyone changes the clipboard, our own writes and clears included.
    virtual int64_t changeCount() = 0;
    // The same, current as of a round trip to whoever keeps it; any thread.
    virtual int64_t changeCountNow() = 0;

    // The types offered, learnt without fetching any of them; absent when the clipboard's owner did
    // not answer (an empty list is an empty clipboard).
    virtual std::optional<std::vector<std::string>> types() = 0;
    // The size of one representation when it is known without fetching it (a clipboard inside this
    // process, or content this process put there and still holds); absent when only a transfer would
    // tell.
    virtual std::optional<int64_t> knownSize(std::string_view /*type*/) { return std::nullopt; }
    // One representation, never more than maxBytes of it copied: above the limit it is tooLarge, by
    // the size its owner announces before sending, else once more than maxBytes have arrived. absent
    // when the clipboard has none of that type or the owner refused it; failed when the owner did not
    // answer or stopped sending.
    virtual PasteboardData read(std::string_view type, int64_t maxBytes) = 0;

    // Replaces the whole content with this item in one step; true when the clipboard holds it
    // afterwards.
    virtual bool write(const PasteboardItem& item) = 0;
    // Empties the clipboard and answers the change count that produced.
    virtual int64_t clear() = 0;
    // Whether the content is still the one this process put there last.
    virtual bool ownsContent() = 0;

    // The bytes of one representation of at most maxBytes; absent when there is none or it is larger.
    std::optional<std::string> data(std::string_view type, int64_t maxBytes);
    // The file URLs of the URI list, else of the copied-files list; other URIs are left out.
    std::vector<std::filesystem::path> fileURLs();
    // The same, read through `read`; absent when one of its reads failed.
    using Read = std::function<PasteboardData(std::string_view type, int64_t maxBytes)>;
    static std::optional<std::vector<std::filesystem::path>> fileURLsThrough(const Read& read);
};

// "file://" and the absolute path, percent-encoded where a URI needs it.
std::string fileURI(const std::filesystem::path& path);
// The local paths of the file URIs of a list (lines, comments starting with '#', "copy"/"cut"
// lines of the copied-files list ignored).
std::vector<std::filesystem::path> fileURLsOfURIList(std::string_view list);
// The URI list and the copied-files list of these paths.
std::string uriListOf(const std::vector<std::filesystem::path>& paths);
std::string copiedFilesListOf(const std::vector<std::filesystem::path>& paths);

// The display server's clipboard read over a connection of its own, on the caller's thread, so that a
// read neither waits for the GUI thread nor holds it. Serves its callers one at a time.
class ClipboardSelectionReader {
  public:
    virtual ~ClipboardSelectionReader() = default;
    virtual bool available() const = 0;
    // The pasteboard types the owner offers (none when there is no owner or it lists none); absent
    // when it did not answer.
    virtual std::optional<std::vector<std::string>> types() = 0;
    // As Pasteboard::read; "text/plain" is the owner's text in UTF-8.
    virtual PasteboardData read(std::string_view type, int64_t maxBytes) = 0;
};

// The number of times the clipboard changed owner, as the display server reports it.
class ClipboardChangeCounter {
  public:
    virtual ~ClipboardChangeCounter() = default;
    virtual bool available() const = 0;
    // After a round trip to the server, so that every change made before the call is counted. Any
    // thread.
    virtual int64_t countNow() = 0;
};

}  // namespace tavlin
