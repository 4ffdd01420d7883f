#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The text runs ("a:t" elements) of a notes part, found in one pass over its bytes, for parts written
// the way presentation programs write them: an XML declaration, elements, attributes, text and the
// five predefined entities, nothing else. Gives the runs' text (child elements' text included), each
// non-empty run joined to the previous one with one space, untrimmed; none when the part holds
// anything more (a comment, CDATA, a processing instruction, a document type, a character reference,
// a carriage return, a name beyond ASCII, a tag out of place...), which is left to a full XML parser.
// On what it accepts, it answers what Qt's XML reader answers. `xml` must be valid UTF-8.
std::optional<std::string> scanNotesRuns(std::string_view xml);

// Adds one run to runs joined so far: an empty run adds nothing, others follow a single space.
void appendNotesRun(std::string& joined, std::string_view run);

}  // namespace tavlin
