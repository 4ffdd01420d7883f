#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tavlin {

// The text patterns of the media code, matched over Unicode scalars as a Unicode regular-expression
// engine would: \d is any decimal digit, \s any white space, \b a change between word characters
// (letters, marks, digits, connector punctuation) and anything else.

// The playback position a value text states: "elapsed / total" time stamps first, else a
// percentage; absent when the text states neither.
std::optional<double> progressFromText(std::string_view text);

// "第 12 集", "第3话", "第 7 期": an episode number anywhere in the text.
bool hasEpisodeTag(std::string_view text);
// "s01e02" as a whole word, in lower case.
bool hasSeasonEpisodeTag(std::string_view lowerText);

}  // namespace tavlin
