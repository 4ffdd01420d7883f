#include "TavlinMac/transport/http/http_request.h"

#include <gtest/gtest.h>

namespace tavlin {
namespace {

ParsedHTTPHead parse(std::string_view head) {
    auto parsed = parseHTTPHead(head);
    EXPECT_TRUE(parsed.has_value()) << head;
    return parsed.value_or(ParsedHTTPHead{});
}

TEST(HttpHeadParser, ReadsRequestLineHeadersAndQuery) {
    const auto head = parse(
        "get  /api/v2/vol?level=40&mute&level=50&name=a%20b http/1.1 extra\r\n"
        "Content-Type :\t application/json \r\n"
        "X-Dup: first\r\n"
        "x-dup: second\r\n"
        "NoColonHere\r\n"
        "X-Empty:");
    EXPECT_EQ(head.method, "GET");
    EXPECT_EQ(head.rawTarget, "/api/v2/vol?level=40&mute&level=50&name=a%20b");
    EXPECT_EQ(head.version, "HTTP/1.1");
    EXPECT_EQ(head.path, "/api/v2/vol");
    const std::map<std::string, std::string, std::less<>> query{
        {"level", "50"}, {"mute", ""}, {"name", "a b"}};
    EXPECT_EQ(head.queryItems, query);
    const std::map<std::string, std::string, std::less<>> headers{
        {"content-type", "application/json"}, {"x-dup", "second"}, {"x-empty", ""}};
    EXPECT_EQ(head.headers, headers);
    EXPECT_FALSE(head.hasConflictingFraming);
}

TEST(HttpHeadParser, RefusesMalformedHeads) {
    const char* cases[] = {
        "",
        "GET",
        "GET /",
        "GET  /  ",
        "GET / HTTP/1.1 \xff\r\n",
        "GET /\xc3\x28 HTTP/1.1",
        "GET / HTTP/1.1\r\nX-Bad: \xed\xa0\x80",  // an encoded surrogate
    };
    for (const char* head : cases) EXPECT_FALSE(parseHTTPHead(head).has_value()) << head;
}

TEST(HttpHeadParser, LoneLineFeedIsNotALineBreak) {
    const auto head = parse("GET / HTTP/1.1\r\nX-A: one\nX-B: two");
    ASSERT_NE(head.header("x-a"), nullptr);
    EXPECT_EQ(*head.header("x-a"), "one\nX-B: two");
    EXPECT_EQ(head.header("x-b"), nullptr);
}

TEST(HttpHeadParser, PathOfTargets) {
    struct Case {
        const char* target;
        const char* path;
        size_t queryCount;
    };
    const Case cases[] = {
        {"/api/v2/ping", "/api/v2/ping", 0},
        {"/api/v2/a%2Fb", "/api/v2/a/b", 0},
        {"/caf%C3%A9?x=%E2%9C%93", "/caf\xc3\xa9", 1},
        // Not a well-formed URL: the raw text before "?", not decoded, and no query items.
        {"/a|b?x=1", "/a|b", 0},
        {"/api/v2/%FF?x=1", "/api/v2/%FF", 0},
        {"/api/v2/%zz", "/api/v2/%zz", 0},
        {"/q?x=%FF", "/q", 0},
        {"/api/v2/{x}", "/api/v2/{x}", 0},
        {"?only", "", 1},
        // Text before the first "/" joins the fixed host of the base URL.
        {"*", "", 0},
        {"api", "", 0},
        {"host:80/api", "/api", 0},
        {"host:port/api", "host:port/api", 0},
    };
    for (const Case& c : cases) {
        const auto head = parse(std::string("GET ") + c.target + " HTTP/1.1");
        EXPECT_EQ(head.path, c.path) << c.target;
        EXPECT_EQ(head.rawTarget, c.target);
        EXPECT_EQ(head.queryItems.size(), c.queryCount) << c.target;
    }
}

TEST(HttpHeadParser, FramingConflicts) {
    struct Case {
        const char* headers;
        bool conflicting;
    };
    const Case cases[] = {
        {"Content-Length: 5\r\nContent-Length: 5", true},
        {"Transfer-Encoding: chunked\r\ntransfer-encoding: chunked", true},
        {"Content-Length: 5\r\nTransfer-Encoding: chunked", true},
        {"Content-Length: 5", false},
        {"Transfer-Encoding: chunked", false},
    };
    for (const Case& c : cases) {
        const auto head = parse(std::string("POST / HTTP/1.1\r\n") + c.headers);
        EXPECT_EQ(head.hasConflictingFraming, c.conflicting) << c.headers;
        if (c.conflicting) {
            EXPECT_TRUE(hasInvalidContentLength(head));
        }
    }
}

TEST(HttpHeaderAccessors, ContentLength) {
    struct Case {
        const char* value;  // nullptr: no header
        bool invalid;
        std::optional<int64_t> length;
    };
    const Case cases[] = {
        {nullptr, false, std::nullopt},
        {"5", false, 5},
        {"  5  ", false, 5},
        {"0", false, 0},
        {"9223372036854775807", false, INT64_MAX},
        {"9223372036854775808", true, std::nullopt},
        {"+5", true, std::nullopt},
        {"-5", true, std::nullopt},
        {"5x", true, std::nullopt},
        {"5 5", true, std::nullopt},
        {"", true, std::nullopt},
        {"0x10", true, std::nullopt},
    };
    for (const Case& c : cases) {
        std::string text = "POST / HTTP/1.1";
        if (c.value) text += std::string("\r\nContent-Length:") + c.value;
        const auto head = parse(text);
        EXPECT_EQ(hasInvalidContentLength(head), c.invalid) << (c.value ? c.value : "(none)");
        EXPECT_EQ(contentLength(head), c.length) << (c.value ? c.value : "(none)");
    }
}

TEST(HttpHeaderAccessors, TransferEncodingIsChunkedOrRefused) {
    struct Case {
        const char* value;
        bool chunked;
        bool unsupported;
    };
    const Case cases[] = {
        {nullptr, false, false}, {"chunked", true, false},       {" Chunked ", true, false},
        {"gzip", false, true},   {"gzip, chunked", false, true}, {"chunked, gzip", false, true},
        {"", false, true},       {"xchunked", false, true},      {"identity", false, true},
    };
    for (const Case& c : cases) {
        std::string text = "POST / HTTP/1.1";
        if (c.value) text += std::string("\r\nTransfer-Encoding: ") + c.value;
        const auto head = parse(text);
        EXPECT_EQ(isChunked(head), c.chunked) << (c.value ? c.value : "(none)");
        EXPECT_EQ(hasUnsupportedTransferEncoding(head), c.unsupported) << (c.value ? c.value : "(none)");
    }
}

TEST(HttpHeaderAccessors, KeepAlive) {
    struct Case {
        const char* version;
        const char* connection;
        bool keepAlive;
    };
    const Case cases[] = {
        {"HTTP/1.1", nullptr, true},      {"HTTP/1.1", "keep-alive", true},
        {"HTTP/1.1", "close", false},     {"HTTP/1.1", "Keep-Alive, Close", false},
        {"HTTP/1.0", nullptr, false},     {"HTTP/1.0", "Keep-Alive", true},
        {"http/1.0", "keep-alive", true}, {"HTTP/2", nullptr, true},
    };
    for (const Case& c : cases) {
        std::string text = std::string("GET / ") + c.version;
        if (c.connection) text += std::string("\r\nConnection: ") + c.connection;
        EXPECT_EQ(wantsKeepAlive(parse(text)), c.keepAlive)
            << c.version << " " << (c.connection ? c.connection : "");
    }
}

TEST(HttpHeaderAccessors, ContentTypeAndExpect) {
    const auto head =
        parse("POST / HTTP/1.1\r\nContent-Type: Multipart/Form-Data; b=1\r\nExpect: 100-Continue");
    EXPECT_EQ(contentTypeValue(head), "Multipart/Form-Data; b=1");
    EXPECT_TRUE(expects100Continue(head));
    const auto bare = parse("POST / HTTP/1.1");
    EXPECT_EQ(contentTypeValue(bare), "");
    EXPECT_FALSE(expects100Continue(bare));
}

TEST(HttpLoopback, HostTexts) {
    struct Case {
        const char* host;
        bool loopback;
    };
    const Case cases[] = {
        {"127.0.0.1", true},     {"127.8.9.10", true}, {"::1", true},           {"::ffff:127.0.0.1", true},
        {"LOCALHOST", true},     {"::1%lo", true},     {"192.168.1.20", false}, {"::ffff:10.0.0.1", false},
        {"fe80::1%eth0", false}, {"", false},          {"1270.0.0.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isLoopbackEndpoint(c.host), c.loopback) << c.host;
}

}  // namespace
}  // namespace tavlin
