#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tavlin {

// What a presentation file (a zip package of XML parts) tells about its slides.
struct PresentationNotes {
    std::map<int, std::string> notes;  // speaker notes by slide number, from 1
    int highestSlide = 0;              // the highest slide part number; 0 when none

    bool operator==(const PresentationNotes&) const = default;
};

// Reads the speaker notes of a presentation package: the text runs of its notes parts.
class PresentationNotesReader {
  public:
    // Notes parts larger than this when unpacked are skipped.
    static constexpr int64_t maxNotesPartSize = 2'000'000;

    // The package at `path`; none when the file cannot be read as a package at all. A package broken
    // part-way keeps what was read before the break.
    static std::optional<PresentationNotes> read(const std::filesystem::path& path);
    // The same for a package held in memory.
    static std::optional<PresentationNotes> read(std::span<const uint8_t> bytes);

    // The notes text of one notes part: its text runs joined with one space, trimmed at both ends.
    static std::string notesText(std::string_view xml);
    // The same through Qt's XML reader alone, whatever the part holds.
    static std::string parsedNotesText(std::string_view xml);
    // The number in a part name of this form, e.g. "ppt/slides/slide" 12 ".xml"; none when the name
    // has another form or its middle is not a decimal number.
    static std::optional<int> partNumber(std::string_view name, std::string_view prefix, std::string_view suffix);
};

}  // namespace tavlin
