#include "TavlinMac/transport/http/http_body.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

TEST(HttpBody, LimitsByPath) {
    EXPECT_EQ(bufferedBodyLimit("/api/v2/shot/edit"), 41'943'040);
    EXPECT_EQ(bufferedBodyLimit("/api/v2/upload"), 67'108'864);
    EXPECT_EQ(bufferedBodyLimit("/api/v2/cmd"), 4'194'304);
    EXPECT_EQ(bufferedBodyLimit("/api/v2/Shot/Edit"), 4'194'304);
    EXPECT_EQ(bufferedBodyLimit("/api/v2/shot/edit/"), 4'194'304);
}

TEST(HttpBody, ChunkSizeLines) {
    const std::pair<const char*, std::optional<int64_t>> cases[] = {
        {"5", 5},
        {"5;name=x", 5},
        {" a ", 10},
        {"A", 10},
        {"\tff\t;ext", 255},
        {"0", 0},
        {"000", 0},
        {"7fffffffffffffff", INT64_MAX},
        // Strictly hexadecimal digits: no sign, prefix, inner space or empty size.
        {"8000000000000000", std::nullopt},
        {"10000000000000000", std::nullopt},
        {"+5", std::nullopt},
        {"-0", std::nullopt},
        {"-1", std::nullopt},
        {"0x5", std::nullopt},
        {"5 5", std::nullopt},
        {";5", std::nullopt},
        {"", std::nullopt},
        {" ", std::nullopt},
        {"g", std::nullopt},
        {"5\xc2\xa0", std::nullopt},
    };
    for (const auto& [line, size] : cases) EXPECT_EQ(parseChunkSize(line), size) << "'" << line << "'";
}

}  // namespace
}  // namespace tavlin
