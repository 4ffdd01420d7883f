#include "TavlinMac/transport/http/http_response.h"

#include "base/logger.h"
#include "kit/models_pairing.h"

namespace tavlin {

namespace {

const Logger& log() {
    static const Logger& logger = logFor("http");
    return logger;
}

bool isHeaderSafe(std::string_view text) {
    return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

}  // namespace

std::string_view statusText(int statusCode) {
    switch (statusCode) {
        case 100:
            return "Continue";
        case 101:
            return "Switching Protocols";
        case 200:
            return "OK";
        case 201:
            return "Created";
        case 202:
            return "Accepted";
        case 203:
            return "Non-Authoritative Information";
        case 204:
            return "No Content";
        case 205:
            return "Reset Content";
        case 206:
            return "Partial Content";
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 402:
            return "Payment Required";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 406:
            return "Not Acceptable";
        case 407:
            return "Proxy Authentication Required";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 410:
            return "Gone";
        case 411:
            return "Length Required";
        case 412:
            return "Precondition Failed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 415:
            return "Unsupported Media Type";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 421:
            return "Misdirected Request";
        case 422:
            return "Unprocessable Content";
        case 425:
            return "Too Early";
        case 426:
            return "Upgrade Required";
        case 428:
            return "Precondition Required";
        case 429:
            return "Too Many Requests";
        case 431:
            return "Request Header Fields Too Large";
        case 451:
            return "Unavailable For Legal Reasons";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 505:
            return "HTTP Version Not Supported";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        case 511:
            return "Network Authentication Required";
        default:
            return "";
    }
}

HTTPResponse makeJSONResponse(int status, std::string json, HTTPHeaderMap extraHeaders, bool forceClose) {
    HTTPResponse response;
    response.statusCode = status;
    response.statusText = std::string(statusText(status));
    response.contentType = std::string(kJSONContentType);
    response.body.assign(json.begin(), json.end());
    response.extraHeaders = std::move(extraHeaders);
    response.forceClose = forceClose;
    return response;
}

HTTPResponse refusalResponse(int status, std::string_view error) {
    return jsonResponse(status, SimpleStatusResponse{false, std::nullopt, std::string(error)}, {}, true);
}

std::string responseHead(const HTTPResponse& response, bool keepAlive) {
    std::string head;
    head.reserve(160 + response.extraHeaders.size() * 48);
    head.append("HTTP/1.1 ").append(std::to_string(response.statusCode)).append(" ");
    // The standard phrase of the code wins over whatever the builder put in statusText.
    const std::string_view standard = statusText(response.statusCode);
    if (!standard.empty()) {
        head.append(standard);
    } else if (isHeaderSafe(response.statusText)) {
        head.append(response.statusText);
    }
    head.append("\r\nContent-Type: ");
    if (isHeaderSafe(response.contentType)) {
        head.append(response.contentType);
    } else {
        log().error("response content type holds a line break or NUL; written as application/octet-stream");
        head.append("application/octet-stream");
    }
    head.append("\r\nContent-Length: ").append(std::to_string(response.body.size())).append("\r\n");
    if (!response.extraHeaders.contains("Cache-Control")) {
        head.append("Cache-Control: no-store, no-cache, must-revalidate\r\n");
    }
    head.append("Connection: ").append(keepAlive ? "keep-alive" : "close").append("\r\n");
    for (const auto& [name, value] : response.extraHeaders) {
        if (!isHeaderSafe(name) || !isHeaderSafe(value)) {
            log().error("response header dropped: its name or value holds a line break or NUL");
            continue;
        }
        head.append(name).append(": ").append(value).append("\r\n");
    }
    head.append("\r\n");
    return head;
}

}  // namespace tavlin
