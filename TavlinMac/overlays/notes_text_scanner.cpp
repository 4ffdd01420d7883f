#include "TavlinMac/overlays/notes_text_scanner.h"

#include <cstring>
#include <vector>

namespace tavlin {

namespace {

constexpr std::string_view runTag = "a:t";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Names without a colon; a name is one of them or two joined by a colon, as in "a:t".
bool isNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }

bool isNameChar(char c) { return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.'; }

// No character an XML document may not hold (controls but tab and line feed, U+FFFE, U+FFFF), none a
// parser would change (a carriage return ends a line as a line feed), and no "]]>" outside CDATA.
bool plainCharacters(std::string_view xml) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(xml.data());
    const size_t n = xml.size();
    // Without an early way out the loop runs on vectors.
    bool control = false;
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        control |= c < 0x20 && c != '\t' && c != '\n';
    }
    if (control) return false;
    // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
    for (size_t i = 0; i < n;) {
        const void* found = std::memchr(bytes + i, 0xEF, n - i);
        if (!found) break;
        i = size_t(static_cast<const unsigned char*>(found) - bytes);
        if (i + 2 < n && bytes[i + 1] == 0xBF && (bytes[i + 2] & 0xFE) == 0xBE) return false;
        ++i;
    }
    return xml.find("]]>") == std::string_view::npos;
}

bool equalsIgnoringASCIICase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

class Scanner {
  public:
    explicit Scanner(std::string_view xml) : s_(xml) {}

    std::optional<std::string> scan() {
        if (s_.starts_with("<?xml") && s_.size() > 5 && isSpace(s_[5]) && !declaration()) return std::nullopt;
        while (i_ < s_.size()) {
            const void* found = std::memchr(s_.data() + i_, '<', s_.size() - i_);
            const size_t tag = found ? size_t(static_cast<const char*>(found) - s_.data()) : s_.size();
            if (tag > i_ && !characters(tag)) return std::nullopt;
            i_ = tag;
            if (i_ == s_.size()) break;
            if (i_ + 1 < s_.size() && s_[i_ + 1] == '/') {
                if (!endTag()) return std::nullopt;
            } else if (rootDone_ || !startTag()) {
                return std::nullopt;
            }
        }
        if (!rootDone_) return std::nullopt;
        return std::move(joined_);
    }

  private:
    char at(size_t i) const { return i < s_.size() ? s_[i] : '\0'; }

    void skipSpace() {
        while (i_ < s_.size() && isSpace(s_[i_])) ++i_;
    }

    bool name(std::string_view& out) {
        const size_t start = i_;
        for (int part = 0; part < 2; ++part) {
            if (!isNameStart(at(i_))) return false;
            while (isNameChar(at(i_))) ++i_;
            if (at(i_) != ':') break;
            if (part == 1) return false;
            ++i_;
        }
        out = s_.substr(start, i_ - start);
        return true;
    }

    // Text in [from, to) with its references, the five predefined entities only; appended to `into`
    // when given.
    bool decode(size_t from, size_t to, std::string* into) const {
        while (from < to) {
            const void* found = std::memchr(s_.data() + from, '&', to - from);
            const size_t amp = found ? size_t(static_cast<const char*>(found) - s_.data()) : to;
            if (into) into->append(s_.data() + from, amp - from);
            if (amp == to) return true;
            const size_t semicolon = s_.find(';', amp);
            if (semicolon >= to) return false;
            const std::string_view entity = s_.substr(amp + 1, semicolon - amp - 1);
            char c;
            if (entity == "lt") c = '<';
            else if (entity == "gt") c = '>';
            else if (entity == "amp") c = '&';
            else if (entity == "quot") c = '"';
            else if (entity == "apos") c = '\'';
            else return false;
            if (into) into->push_back(c);
            from = semicolon + 1;
        }
        return true;
    }

    // Text up to the next tag: blanks outside the root element, anything well-formed inside it.
    bool characters(size_t end) {
        if (open_.empty()) {
            for (size_t k = i_; k < end; ++k)
                if (!isSpace(s_[k])) return false;
            return true;
        }
        return decode(i_, end, inRun_ ? &run_ : nullptr);
    }

    // A quoted value: no "<" in it, references as in text.
    bool quoted(std::string_view* value = nullptr) {
        const char quote = at(i_);
        if (quote != '"' && quote != '\'') return false;
        const size_t start = i_ + 1;
        const size_t end = s_.find(quote, start);
        if (end == std::string_view::npos) return false;
        const std::string_view inside = s_.substr(start, end - start);
        if (inside.find('<') != std::string_view::npos || !decode(start, end, nullptr)) return false;
        if (value) *value = inside;
        i_ = end + 1;
        return true;
    }

    // One pseudo-attribute of the declaration, blanks before it; the position stays when it is not there.
    bool pseudoAttribute(std::string_view wanted, std::string_view& value) {
        const size_t start = i_;
        skipSpace();
        std::string_view found;
        if (i_ > start && name(found) && found == wanted) {
            skipSpace();
            if (at(i_) == '=') {
                ++i_;
                skipSpace();
                if (quoted(&value)) return true;
            }
        }
        i_ = start;
        return false;
    }

    bool declaration() {
        i_ = 5;
        std::string_view version, encoding, standalone;
        if (!pseudoAttribute("version", version) || version != "1.0") return false;
        if (pseudoAttribute("encoding", encoding) && !equalsIgnoringASCIICase(encoding, "utf-8")) return false;
        if (pseudoAttribute("standalone", standalone) && standalone != "yes" && standalone != "no") return false;
        skipSpace();
        if (s_.substr(i_, 2) != "?>") return false;
        i_ += 2;
        return true;
    }

    bool startTag() {
        ++i_;
        std::string_view element;
        if (!name(element)) return false;  // also "<!" and "<?"
        attributes_.clear();
        for (;;) {
            const size_t before = i_;
            skipSpace();
            if (at(i_) == '>') {
                ++i_;
                open_.push_back(element);
                if (!inRun_ && element == runTag) {
                    inRun_ = true;
                    runDepth_ = open_.size();
                    run_.clear();
                }
                return true;
            }
            if (at(i_) == '/' && at(i_ + 1) == '>') {
                i_ += 2;
                if (open_.empty()) rootDone_ = true;  // an empty root; an empty run adds nothing
                return true;
            }
            std::string_view attribute;
            if (i_ == before || !name(attribute)) return false;
            for (std::string_view seen : attributes_)
                if (seen == attribute) return false;
            attributes_.push_back(attribute);
            skipSpace();
            if (at(i_) != '=') return false;
            ++i_;
            skipSpace();
            if (!quoted()) return false;
        }
    }

    bool endTag() {
        i_ += 2;
        std::string_view element;
        if (!name(element)) return false;
        skipSpace();
        if (at(i_) != '>' || open_.empty() || open_.back() != element) return false;
        ++i_;
        open_.pop_back();
        if (inRun_ && open_.size() < runDepth_) {
            appendNotesRun(joined_, run_);
            inRun_ = false;
        }
        if (open_.empty()) rootDone_ = true;
        return true;
    }

    std::string_view s_;
    size_t i_ = 0;
    std::vector<std::string_view> open_;
    std::vector<std::string_view> attributes_;
    bool rootDone_ = false;
    bool inRun_ = false;
    size_t runDepth_ = 0;
    std::string run_;
    std::string joined_;
};

}  // namespace

void appendNotesRun(std::string& joined, std::string_view run) {
    if (run.empty()) return;
    if (!joined.empty()) joined += ' ';
    joined += run;
}

std::optional<std::string> scanNotesRuns(std::string_view xml) {
    if (xml.starts_with("\xEF\xBB\xBF") || !plainCharacters(xml)) return std::nullopt;
    return Scanner(xml).scan();
}

}  // namespace tavlin
