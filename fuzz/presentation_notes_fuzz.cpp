// Presentation packages read for speaker notes: whatever the bytes, the reader stays inside them, every
// note belongs to a slide numbered from 1, and no note is empty or longer than a notes part may be. As
// one notes part, the one-pass scan answers what Qt's XML reader answers whenever it takes the part.
#include <cstdint>
#include <span>

#include "TavlinMac/overlays/notes_text_scanner.h"
#include "TavlinMac/overlays/presentation_notes_reader.h"
#include "base/strings.h"
#include "fuzz/fuzz_check.h"
#include "kit/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const auto notes = PresentationNotesReader::read(std::span<const uint8_t>(data, size));
    if (notes) {
        FUZZ_CHECK(notes->highestSlide >= 0);
        for (const auto& [number, text] : notes->notes) {
            FUZZ_CHECK(number >= 1);
            FUZZ_CHECK(!text.empty());
            FUZZ_CHECK(text.size() <= size_t(PresentationNotesReader::maxNotesPartSize));
            FUZZ_CHECK(isValidUTF8(text));
        }
    }
    // The same bytes as one notes part.
    const std::string_view xml = fuzz::asText(data, size);
    const std::string text = PresentationNotesReader::notesText(xml);
    FUZZ_CHECK(text.size() <= size * 4);
    if (isValidUTF8(xml)) {
        if (const auto runs = scanNotesRuns(xml))
            FUZZ_CHECK(trimmedText(*runs) == PresentationNotesReader::parsedNotesText(xml));
    }
    return 0;
}
