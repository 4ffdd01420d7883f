#include "TavlinMac/overlays/presentation_notes_reader.h"

#include <archive.h>
#include <archive_entry.h>

#include <QByteArray>
#include <QXmlStreamReader>
#include <charconv>
#include <memory>
#include <vector>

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
std::optional<std::string> entryData(archive* reader, int64_t limit) {
    std::string data;
    char buffer[64 * 1024];
    for (;;) {
        const la_ssize_t got = archive_read_data(reader, buffer, sizeof buffer);
        if (got < 0) return std::nullopt;
        if (got == 0) return data;
        if (static_cast<int64_t>(data.size()) + got > limit) return std::nullopt;
        data.append(buffer, static_cast<size_t>(got));
    }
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
        const char* rawName = archive_entry_pathname_utf8(entry);
        if (!rawName) rawName = archive_entry_pathname(entry);
        const std::string_view name = rawName ? rawName : "";
        if (!isValidUTF8(name)) continue;
        if (auto slide = PresentationNotesReader::partNumber(name, "ppt/slides/slide", ".xml")) {
            if (*slide > result.highestSlide) result.highestSlide = *slide;
            continue;
        }
        const auto number = PresentationNotesReader::partNumber(name, "ppt/notesSlides/notesSlide", ".xml");
        if (!number || *number < 1) continue;
        if (archive_entry_size_is_set(entry)) {
            const int64_t size = archive_entry_size(entry);
            if (size < 1 || size > PresentationNotesReader::maxNotesPartSize) continue;
        }
        const auto xml = entryData(reader, PresentationNotesReader::maxNotesPartSize);
        if (!xml || xml->empty() || !isValidUTF8(*xml)) continue;
        std::string text = PresentationNotesReader::notesText(*xml);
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
    QXmlStreamReader reader(QByteArray::fromRawData(xml.data(), static_cast<qsizetype>(xml.size())));
    // Runs are found by their tag as written; a part that forgot to declare its prefixes still counts.
    reader.setNamespaceProcessing(false);
    std::string joined;
    bool first = true;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) continue;
        if (reader.qualifiedName() != QLatin1String("a:t")) continue;
        const QString run = reader.readElementText(QXmlStreamReader::IncludeChildElements);
        if (reader.hasError()) break;
        if (run.isEmpty()) continue;
        if (!first) joined += ' ';
        joined += run.toStdString();
        first = false;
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
