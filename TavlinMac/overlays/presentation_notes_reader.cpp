#include "TavlinMac/overlays/presentation_notes_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <algorithm>
#include <charconv>
#include <memory>
#include <vector>

#include "TavlinMac/overlays/notes_text_scanner.h"
#include "base/strings.h"
#include "kit/utf8.h"

namespace tavlin {

namespace {

using ArchivePtr = std::unique_ptr<archive, decltype(&archive_read_free)>;

ArchivePtr newZipReader() {
    ArchivePtr reader(archive_read_new(), &archive_read_free);
    if (reader) archive_read_support_format_zip(reader.get());
    return reader;
}

// The whole data of the current entry, at most `limit` bytes; none when it is larger or unreadable.
// `expected` is the size the directory gives, when it gives one: the data is read in one go then.
std::optional<std::string> entryData(archive* reader, int64_t limit, std::optional<int64_t> expected) {
    std::string data;
    size_t filled = 0;
    // One more byte than announced, to find data longer than its entry says.
    data.resize(expected ? size_t(*expected) + 1 : size_t(64 * 1024));
    for (;;) {
        if (filled == data.size()) {
            if (int64_t(data.size()) > limit) return std::nullopt;
            data.resize(std::min(size_t(limit) + 1, data.size() * 2));
        }
        const la_ssize_t got = archive_read_data(reader, data.data() + filled, data.size() - filled);
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        filled += size_t(got);
        if (int64_t(filled) > limit) return std::nullopt;
    }
    data.resize(filled);
    return data;
}

// The notes text of a part known to be UTF-8. Parts as presentation programs write them are read in
// one pass; anything else by the XML reader.
std::string textOfValidPart(std::string_view xml) {
    if (auto runs = scanNotesRuns(xml)) return std::string(trimmedText(*runs));
    return PresentationNotesReader::parsedNotesText(xml);
}

std::optional<PresentationNotes> readEntries(archive* reader) {
    PresentationNotes result;
    archive_entry* entry = nullptr;
    bool any = false;
    for (;;) {
        const int status = archive_read_next_header(reader, &entry);
        if (status == ARCHIVE_EOF) break;
        // A broken entry or directory ends the reading; what came before it stays.
        if (status != ARCHIVE_OK && status != ARCHIVE_WARN) break;
        any = true;
        // The parts looked for have ASCII names, spelled alike in every character set: the name as
        // it comes, without a conversion to UTF-8 for each entry. A name the locale cannot spell is
        // none of them.
        const char* rawName = archive_entry_pathname(entry);
        if (!rawName) continue;
        const std::string_view name = rawName;
        if (auto slide = PresentationNotesReader::partNumber(name, "ppt/slides/slide", ".xml")) {
            if (*slide > result.highestSlide) result.highestSlide = *slide;
            continue;
        }
        const auto number = PresentationNotesReader::partNumber(name, "ppt/notesSlides/notesSlide", ".xml");
        if (!number || *number < 1) continue;
        std::optional<int64_t> size;
        if (archive_entry_size_is_set(entry)) {
            size = archive_entry_size(entry);
            if (*size < 1 || *size > PresentationNotesReader::maxNotesPartSize) continue;
        }
        const auto xml = entryData(reader, PresentationNotesReader::maxNotesPartSize, size);
        if (!xml || xml->empty() || !isValidUTF8(*xml)) continue;
        std::string text = textOfValidPart(*xml);
        if (!text.empty()) result.notes[*number] = std::move(text);
    }
    if (!any) return std::nullopt;
    return result;
}

}  // namespace

std::optional<int> PresentationNotesReader::partNumber(std::string_view name, std::string_view prefix,
                                                       std::string_view suffix) {
    if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    int value = 0;
    const auto [end, error] = std::from_chars(middle.data(), middle.data() + middle.size(), value);
    if (error != std::errc() || end != middle.data() + middle.size() || middle.front() == '-' ||
        middle.front() == '+')
        return std::nullopt;
    return value;
}

std::string PresentationNotesReader::notesText(std::string_view xml) {
    if (!isValidUTF8(xml)) return parsedNotesText(xml);
    return textOfValidPart(xml);
}

std::string PresentationNotesReader::parsedNotesText(std::string_view xml) {
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    // Runs are found by their tag as written; a part that forgot to declare its prefixes still counts.
    reader.setNamespaceProcessing(false);
    std::string joined;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.qualifiedName() != QLatin1String("a:t")) continue;
        const QString run = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError()) break;
        appendNotesRun(joined, run.toStdString());
    }
    return std::string(trimmedText(joined));
}

std::optional<PresentationNotes> PresentationNotesReader::read(const std::filesystem::path& path) {
    ArchivePtr reader = newZipReader();
    if (!reader || archive_read_open_filename(reader.get(), path.c_str(), 64 * 1024) != ARCHIVE_OK)
        return std::nullopt;
    return readEntries(reader.get());
}

std::optional<PresentationNotes> PresentationNotesReader::read(std::span<const uint8_t> bytes) {
    ArchivePtr reader = newZipReader();
    if (!reader || archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::nullopt;
    return readEntries(reader.get());
}

}  // namespace tavlin
