#include "TavlinMac/transport/http/http_response.h"

#include <gtest/gtest.h>

#include <limits>

#include "kit/models_pairing.h"

namespace tavlin {
namespace {

std::string bodyText(const HTTPResponse& response) {
    return {response.body.begin(), response.body.end()};
}

TEST(HttpResponse, ReasonPhrasesAreTheStandardOnes) {
    const std::pair<int, const char*> cases[] = {
        {200, "OK"},
        {201, "Created"},
        {204, "No Content"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {413, "Payload Too Large"},
        {500, "Internal Server Error"},
        {507, "Insufficient Storage"},
        {299, ""},
    };
    for (const auto& [code, text] : cases) EXPECT_EQ(statusText(code), text) << code;
}

TEST(HttpResponse, JsonBuilderKeepsModelOrderAndFallsBack) {
    const auto response = jsonResponse(201, SimpleStatusResponse{true, "done", std::nullopt}, {{"X-A", "1"}});
    EXPECT_EQ(response.statusCode, 201);
    EXPECT_EQ(response.statusText, "Created");
    EXPECT_EQ(response.contentType, "application/json; charset=utf-8");
    EXPECT_EQ(bodyText(response), R"({"ok":true,"message":"done"})");
    EXPECT_EQ(response.extraHeaders.at("X-A"), "1");
    EXPECT_FALSE(response.forceClose);

    // A model the encoder refuses (a number JSON cannot carry) gives the fixed fallback body.
    PairedDeviceInfo broken{"d", "n", std::numeric_limits<double>::quiet_NaN(), 0, std::nullopt, false};
    const auto fallback = jsonResponse(200, broken);
    EXPECT_EQ(fallback.statusCode, 200);
    EXPECT_EQ(bodyText(fallback), R"({"ok":false})");
}

TEST(HttpResponse, RefusalForm) {
    const auto response = refusalResponse(403, "forbidden_origin");
    EXPECT_EQ(response.statusCode, 403);
    EXPECT_EQ(bodyText(response), R"({"ok":false,"error":"forbidden_origin"})");
    EXPECT_TRUE(response.forceClose);
    EXPECT_TRUE(response.extraHeaders.empty());
}

TEST(HttpResponse, HeadBytes) {
    HTTPResponse options{204, "No Content", "text/plain", {}, {}, false};
    EXPECT_EQ(responseHead(options, true),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/plain\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store, no-cache, must-revalidate\r\nConnection: keep-alive\r\n\r\n");

    HTTPResponse withCache{
        200, "OK", "image/png", {1, 2, 3}, {{"Cache-Control", "max-age=60"}, {"X-B", "b"}}, false};
    EXPECT_EQ(responseHead(withCache, false),
              "HTTP/1.1 200 OK\r\nContent-Type: image/png\r\nContent-Length: 3\r\nConnection: close\r\n"
              "Cache-Control: max-age=60\r\nX-B: b\r\n\r\n");

    // The name test is case-sensitive: a lower-case name does not replace the default line.
    HTTPResponse lower{200, "OK", "text/plain", {}, {{"cache-control", "private"}}, false};
    const std::string head = responseHead(lower, true);
    EXPECT_NE(head.find("Cache-Control: no-store, no-cache, must-revalidate\r\n"), std::string::npos);
    EXPECT_NE(head.find("cache-control: private\r\n"), std::string::npos);
}

TEST(HttpResponse, StatusLineUsesTheCodesPhrase) {
    HTTPResponse response{401, "OK", "text/plain", {}, {}, false};
    EXPECT_TRUE(responseHead(response, false).starts_with("HTTP/1.1 401 Unauthorized\r\n"));
    response.statusCode = 299;
    response.statusText = "Custom";
    EXPECT_TRUE(responseHead(response, false).starts_with("HTTP/1.1 299 Custom\r\n"));
}

TEST(HttpResponse, HeadersWithLineBreaksOrNulAreNeverWritten) {
    HTTPResponse response{200, "OK\r\nX-Evil: 1", "text/plain\r\nSet-Cookie: a=b", {}, {}, false};
    response.extraHeaders = {
        {"X-Good", "fine"},
        {"X-Value", "a\r\nSet-Cookie: b=c"},
        {"X-Lf", "a\nb"},
        {std::string("X-Nul\0", 6), "v"},
        {"X-Name\r\nInjected", "v"},
        {"X-Nul-Value", std::string("a\0b", 3)},
    };
    const std::string head = responseHead(response, true);
    EXPECT_EQ(head,
              "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store, no-cache, must-revalidate\r\nConnection: keep-alive\r\nX-Good: "
              "fine\r\n\r\n");
}

}  // namespace
}  // namespace tavlin
