// The login window's key allow-list against the engine's own reader. Whatever text the phone sends,
// one the allow-list lets through reaches the engine as a text it reads as the very key and modifiers
// it reads in the text that was judged, under shift alone or as select-all; a text with a blank piece
// between plus signs never gets through.
#include <algorithm>
#include <string>
#include <vector>

#include "TavlinMac/injection/shortcut_spec.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "base/strings.h"
#include "fuzz/fuzz_check.h"
#include "kit/unicode_text.h"

namespace {

// Read here without the reader's help: the trimmed text split at every plus sign, empty pieces
// aside, holds a piece of white space only.
bool hasBlankPiece(std::string_view spec) {
    std::string_view rest = tavlin::trimmedText(spec);
    while (true) {
        const size_t plus = rest.find('+');
        const std::string_view piece = rest.substr(0, plus);
        const auto scalars = tavlin::unicodeScalars(piece);
        if (!scalars.empty() && std::ranges::all_of(scalars, tavlin::isUnicodeWhitespace)) return true;
        if (plus == std::string_view::npos) return false;
        rest.remove_prefix(plus + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace tavlin;
    const std::string_view spec = fuzz::asText(data, size);
    const std::optional<std::string> handed = PreLoginServer::allowedKeySpec(spec);
    if (!handed) return 0;

    FUZZ_CHECK(!hasBlankPiece(spec));
    // The two texts cut into the same pieces, so every layout reads them alike; the static table
    // stands for the layout here.
    const auto judged = parseShortcutSpec(spec, staticKeyMap());
    const auto read = parseShortcutSpec(*handed, staticKeyMap());
    FUZZ_CHECK(judged.has_value());
    FUZZ_CHECK(read.has_value());
    FUZZ_CHECK(*read == *judged);

    const bool selectAll =
        read->modifiers == std::vector<std::string>{"cmd"} && read->key == KeyStroke{0, false};
    const bool shiftOnly =
        std::ranges::all_of(read->modifiers, [](const std::string& modifier) { return modifier == "shift"; });
    FUZZ_CHECK(selectAll || shiftOnly);
    // Handed again, the text stays as it is.
    FUZZ_CHECK(PreLoginServer::allowedKeySpec(*handed) == handed);
    return 0;
}
