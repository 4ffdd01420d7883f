#include "kit/uri_text.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

TEST(URIText, ComponentCharactersAndEscapes) {
    struct Case {
        std::string_view text;
        std::string_view extra;
        bool valid;
    };
    const Case cases[] = {
        {"", "", true},
        {"aZ09-._~!$&'()*+,;=", "", true},
        {"a/b", "", false},
        {"a/b", "/", true},
        {"%2F%e4%B8%ad", "", true},
        {"%", "", false},
        {"%2", "", false},
        {"%2G", "", false},
        {"a b", " ", true},
        {"a b", "", false},
        {"[::1]", ":[]", true},
        {"\xE4\xB8\xAD", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isValidURIComponent(c.text, c.extra), c.valid) << c.text;
    }
}

TEST(URIText, DecodingKeepsPlusAndRefusesNonUTF8) {
    EXPECT_EQ(percentDecodedURIComponent("a+b%20c"), "a+b c");
    EXPECT_EQ(percentDecodedURIComponent("%E4%B8%AD"), "\xE4\xB8\xAD");
    EXPECT_EQ(percentDecodedURIComponent("%2e%2E%2f"), "../");
    EXPECT_EQ(percentDecodedURIComponent("%FF"), std::nullopt);
    EXPECT_EQ(percentDecodedURIComponent("%C0%AF"), std::nullopt);  // overlong "/"
}

}  // namespace
}  // namespace tavlin
