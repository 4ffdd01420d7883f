#include "TavlinMac/prelogin/pre_login_routes.h"

#include <cmath>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/injection/injection_engine_core.h"
#include "TavlinMac/prelogin/pre_login_server.h"
#include "TavlinMac/transport/server/input_bounds.h"
#include "base/strings.h"
#include "kit/constants.h"
#include "kit/crypto.h"
#include "kit/json_model.h"
#include "kit/models_system.h"

namespace tavlin::prelogin_http {

namespace {

constexpr std::string_view restricted = "prelogin_restricted";
constexpr int maxRepeat = 32;

CommandAnswer accepted() { return {SimpleStatusResponse{true, std::nullopt, std::nullopt}, 200}; }
CommandAnswer refused(std::string_view word) {
    return {SimpleStatusResponse{false, std::nullopt, std::string(word)}, 403};
}

// The engine is handed exactly the text the allow-list judged, as on the packet channel.
CommandAnswer pressKeys(std::string_view spec, int repeat, InjectionEngineCore& engine) {
    auto allowed = PreLoginServer::allowedKeySpec(spec);
    if (!allowed) return refused(restricted);
    engine.keyCombo(std::move(*allowed), repeat);
    return accepted();
}

std::optional<CommandAnswer> jsonAction(std::span<const uint8_t> body, InjectionEngineCore& engine) {
    SystemActionRequest request;
    try {
        request = decodeJSON<SystemActionRequest>(
            std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
    } catch (...) {
        return std::nullopt;  // not an action: the query words decide
    }
    if (request.action == SystemActionKind::releaseAll) {
        engine.releaseAll();
        return accepted();
    }
    if (request.action == SystemActionKind::keyCombo && request.argument) {
        return pressKeys(*request.argument, clampedCount(request.value, false, 1, 1, maxRepeat), engine);
    }
    return refused(restricted);
}

std::string_view argument(const QueryItems& query, std::string_view key, std::string_view fallback) {
    const std::string* value = queryValue(query, key);
    return value ? std::string_view(*value) : fallback;
}

}  // namespace

bool isAllowedPath(std::string_view path) {
    return path == CVConstants::Route::status || path == CVConstants::Route::ping ||
           path == CVConstants::Route::ed || path == CVConstants::Route::cmd;
}

bool hasInvalidContentLength(const ParsedHTTPHead& head) {
    return hasTransferEncoding(head) || tavlin::hasInvalidContentLength(head);
}

bool bodyHashMatches(const std::optional<std::string>& bodyHash) {
    if (!bodyHash) return true;
    static const std::string emptyHash = CVCrypto::sha256Hex(std::span<const uint8_t>());
    return CVCrypto::constantTimeEquals(std::string_view(asciiLowercased(*bodyHash)), std::string_view(emptyHash));
}

EditableCheckResponse editableCheckAnswer(const ParsedHTTPHead& head) {
    const std::string* sel = queryValue(head.queryItems, "sel");
    const bool selection = sel && *sel == "1";
    EditableCheckResponse answer;
    answer.ok = true;
    answer.editable = !selection;
    answer.hasSelection = false;
    answer.role = selection ? "sel" : "AXSecureTextField";
    answer.pid = 0;
    answer.appName = "loginwindow";
    answer.secure = true;
    return answer;
}

CommandAnswer handleCommand(const ParsedHTTPHead& head, std::span<const uint8_t> body,
                            InjectionEngineCore& engine) {
    if (head.method == "POST" && !body.empty()) {
        if (auto answer = jsonAction(body, engine)) return *answer;
    }
    const QueryItems& q = head.queryItems;
    const std::string word = asciiLowercased(argument(q, "c", ""));
    const auto button = [&] { return buttonNamed(argument(q, "b", "left")); };

    if (word == "move") {
        // Text that is no number counts as 0; a number that is not finite ("nan") reaches the engine,
        // which drops the whole move.
        engine.moveRelative(0, queryOptionalNumber(q, "g", InputBounds::gain),
                            queryInteger(q, "npack", 1, InputBounds::mergedSamples),
                            queryCoordinate(q, "dx", 0, InputBounds::motion),
                            queryCoordinate(q, "dy", 0, InputBounds::motion));
        return accepted();
    }
    if (word == "gotoxy" || word == "jump") {
        engine.gotoXY(word == "gotoxy", queryCoordinate(q, "x", 0, InputBounds::motion),
                      queryCoordinate(q, "y", 0, InputBounds::motion));
        return accepted();
    }
    if (word == "click") {
        engine.click(button(), queryInteger(q, "n", 1, InputBounds::clickCount),
                     queryOptionalInteger(q, "k", InputBounds::clickState));
        return accepted();
    }
    if (word == "down") {
        engine.buttonDown(button());
        return accepted();
    }
    if (word == "up") {
        engine.buttonUp(button());
        return accepted();
    }
    if (word == "type" || word == "text") return refused("encrypted_udp_required");
    if (word == "ret") {
        engine.keyCombo("return", 1);
        return accepted();
    }
    if (word == "esc") {
        engine.keyCombo("esc", 1);
        return accepted();
    }
    if (word == "key") {
        const std::string* a = queryValue(q, "a");
        const std::string_view spec = a ? std::string_view(*a) : argument(q, "arg", "");
        return pressKeys(spec, queryInteger(q, "r", 1, InputRange{1, maxRepeat}), engine);
    }
    if (word == "releaseall" || word == "release_all") {
        engine.releaseAll();
        return accepted();
    }
    return refused(restricted);
}

}  // namespace tavlin::prelogin_http
