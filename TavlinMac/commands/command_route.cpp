#include "TavlinMac/commands/command_route.h"

#include <unordered_map>
#include <utility>
#include <variant>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/commands/system_action_runner.h"
#include "TavlinMac/services/front_app_monitor.h"
#include "TavlinMac/system_controls/control_routes.h"
#include "base/strings.h"
#include "kit/enum_support.h"
#include "kit/json_error.h"
#include "kit/models_pairing.h"
#include "kit/models_status.h"

namespace tavlin {

namespace {

using WordHandler = HTTPResponse (*)(const CommandContext&, const HttpRouteRequest&);

const QueryItems& query(const HttpRouteRequest& request) {
    return request.head.queryItems;
}

HTTPResponse restrictedReply() {
    return errorReply(403, "encrypted_udp_required");
}

bool inputRestricted(const CommandContext& context) {
    return context.engine->sessionSecurityState().isRestricted();
}

// The direction of space, alttab and nav: rounded, clamped, 1 when absent or not finite.
int directionOf(const HttpRouteRequest& request) {
    return clampedCount(queryOptionalNumber(query(request), "dir"), true, 1, -100, 100);
}

HTTPResponse queuedReply(const SystemActionOutcome& outcome) {
    return outcome.ok ? okReply() : actionReply(outcome);
}

HTTPResponse move(const CommandContext& c, const HttpRouteRequest& r) {
    const QueryItems& q = query(r);
    const int samples = queryInteger(q, "npack", 1, InputBounds::mergedSamples);
    c.engine->moveRelative(queryOptionalNumber(q, "g", InputBounds::gain), samples,
                           queryCoordinate(q, "dx", 0, InputBounds::motion),
                           queryCoordinate(q, "dy", 0, InputBounds::motion));
    return okReply();
}

HTTPResponse drag(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->moveRelative(1.6, 1, queryCoordinate(query(r), "dx", 0, InputBounds::motion),
                           queryCoordinate(query(r), "dy", 0, InputBounds::motion));
    return okReply();
}

// A place on the desktop, in global points.
HTTPResponse placePointer(const CommandContext& c, const HttpRouteRequest& r, bool emitMove) {
    c.engine->gotoXY(emitMove, queryCoordinate(query(r), "x", 0, InputBounds::motion),
                     queryCoordinate(query(r), "y", 0, InputBounds::motion));
    return okReply();
}

HTTPResponse gotoXY(const CommandContext& c, const HttpRouteRequest& r) {
    return placePointer(c, r, true);
}

HTTPResponse jump(const CommandContext& c, const HttpRouteRequest& r) {
    return placePointer(c, r, false);
}

HTTPResponse scroll(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->scroll(queryCoordinate(query(r), "dx", 0, InputBounds::scroll),
                     queryCoordinate(query(r), "dy", 0, InputBounds::scroll));
    return okReply();
}

HTTPResponse mediaScrub(const CommandContext& c, const HttpRouteRequest& r) {
    const QueryItems& q = query(r);
    const int raw = queryInteger(q, "p", 0, {-1, 256});
    const auto last = static_cast<int>(CVMediaScrubPhase::cancelled);
    const CVMediaScrubPhase phase =
        raw >= 0 && raw <= last ? static_cast<CVMediaScrubPhase>(raw) : CVMediaScrubPhase::quickFlick;
    c.engine->mediaScrub(phase, queryNumber(q, "dx", 0, InputBounds::motion),
                         queryNumber(q, "pr", 1, InputBounds::scrubPrecision));
    return okReply();
}

HTTPResponse zoom(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->zoom(clampedCount(queryOptionalNumber(query(r), "d"), true, 0, -100, 100));
    return okReply();
}

EngineMouseButton buttonOf(const HttpRouteRequest& r) {
    const std::string* name = queryValue(query(r), "b");
    return buttonNamed(name ? *name : "left");
}

HTTPResponse click(const CommandContext& c, const HttpRouteRequest& r) {
    const QueryItems& q = query(r);
    c.engine->click(buttonOf(r), queryInteger(q, "n", 1, InputBounds::clickCount),
                    queryOptionalInteger(q, "k", InputBounds::clickCount));
    return okReply();
}

HTTPResponse down(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->buttonDown(buttonOf(r));
    return okReply();
}

HTTPResponse up(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->buttonUp(buttonOf(r));
    return okReply();
}

HTTPResponse esc(const CommandContext& c, const HttpRouteRequest&) {
    c.engine->keyCombo("esc", 1);
    if (c.hooks.restartSiriMonitor) c.hooks.restartSiriMonitor();
    return okReply();
}

HTTPResponse ret(const CommandContext& c, const HttpRouteRequest&) {
    c.engine->keyCombo("return", 1);
    return okReply();
}

HTTPResponse text(const CommandContext& c, const HttpRouteRequest& r) {
    if (inputRestricted(c)) return restrictedReply();
    const std::string* t = queryValue(query(r), "t");
    c.engine->typeText(t ? *t : std::string(), r.deviceID.value_or(std::string()));
    return okReply();
}

HTTPResponse type(const CommandContext& c, const HttpRouteRequest& r) {
    if (inputRestricted(c)) return restrictedReply();
    const QueryItems& q = query(r);
    const int backspaces = queryInteger(q, "b", 0, InputBounds::backspaces);
    const std::string* t = queryValue(q, "t");
    const std::string* k = queryValue(q, "k");
    const bool pressReturn = k && asciiLowercased(*k) == "return";
    if (backspaces == 0 && (!t || t->empty()) && !pressReturn) return errorReply(400, "empty type");
    c.engine->typeDelta(backspaces, t ? *t : std::string(), pressReturn, r.deviceID.value_or(std::string()));
    return okReply();
}

HTTPResponse multitask(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->missionControl());
}

HTTPResponse minimize(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->appExpose());
}

HTTPResponse showDesktop(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->showDesktop());
}

HTTPResponse stage(const CommandContext& c, const HttpRouteRequest&) {
    return executeSystemAction(c, {SystemActionKind::stageManager, std::nullopt, std::nullopt});
}

HTTPResponse space(const CommandContext& c, const HttpRouteRequest& r) {
    const int steps = queryInteger(query(r), "n", 1, {1, 16});
    return queuedReply(c.systemInterface->switchSpace(directionOf(r), steps));
}

HTTPResponse alttab(const CommandContext& c, const HttpRouteRequest& r) {
    return queuedReply(c.systemInterface->appSwitch(directionOf(r)));
}

HTTPResponse nav(const CommandContext& c, const HttpRouteRequest& r) {
    c.engine->keyCombo(directionOf(r) > 0 ? "cmd+]" : "cmd+[", 1);
    return okReply();
}

HTTPResponse closeWindow(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->windowControl(WindowControlAction::close));
}

HTTPResponse minimizeWindow(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->windowControl(WindowControlAction::minimize));
}

HTTPResponse fullWindow(const CommandContext& c, const HttpRouteRequest&) {
    return actionReply(c.systemInterface->windowControl(WindowControlAction::fullwin));
}

HTTPResponse winBegin(const CommandContext& c, const HttpRouteRequest&) {
    return windowBeginReply(c);
}

HTTPResponse winAct(const CommandContext& c, const HttpRouteRequest& r) {
    const QueryItems& q = query(r);
    return queuedReply(c.systemInterface->winDrag(queryCoordinate(q, "dx", 0, InputBounds::motion),
                                                  queryCoordinate(q, "dy", 0, InputBounds::motion),
                                                  queryNumber(q, "f", 1, InputBounds::windowScale)));
}

HTTPResponse winResize(const CommandContext& c, const HttpRouteRequest& r) {
    return queuedReply(c.systemInterface->winResize(queryCoordinate(query(r), "dw", 0, InputBounds::motion),
                                                    queryCoordinate(query(r), "dh", 0, InputBounds::motion)));
}

HTTPResponse winEnd(const CommandContext& c, const HttpRouteRequest&) {
    return queuedReply(c.systemInterface->winEnd());
}

HTTPResponse releaseAll(const CommandContext& c, const HttpRouteRequest&) {
    c.engine->releaseAll();
    return okReply();
}

HTTPResponse volume(const CommandContext& c, const HttpRouteRequest& r) {
    return handleVolume(c, r);
}

HTTPResponse front(const CommandContext& c, const HttpRouteRequest&) {
    return messageReply(c.frontApp ? c.frontApp->currentSnapshot().name : std::string());
}

HTTPResponse overlay(const CommandContext& c, const HttpRouteRequest&) {
    const std::optional<int> state = c.systemInterface->missionControlOverlayState();
    if (!state) return actionReply(SystemActionOutcome::unsupported());
    return messageReply(std::to_string(*state));
}

const std::unordered_map<std::string_view, WordHandler>& commandWords() {
    static const std::unordered_map<std::string_view, WordHandler> words = {
        {"move", move},
        {"drag", drag},
        {"gotoxy", gotoXY},
        {"jump", jump},
        {"scroll", scroll},
        {"mediascrub", mediaScrub},
        {"zoom", zoom},
        {"click", click},
        {"down", down},
        {"up", up},
        {"esc", esc},
        {"ret", ret},
        {"text", text},
        {"type", type},
        {"multitask", multitask},
        {"minimize", minimize},
        {"showdesktop", showDesktop},
        {"f11desktop", showDesktop},
        {"stage", stage},
        {"stagemanager", stage},
        {"space", space},
        {"alttab", alttab},
        {"nav", nav},
        {"close", closeWindow},
        {"minimize_win", minimizeWindow},
        {"fullwin", fullWindow},
        {"winbegin", winBegin},
        {"winact", winAct},
        {"winresize", winResize},
        {"winend", winEnd},
        {"releaseall", releaseAll},
        {"vol", volume},
        {"front", front},
        {"ov", overlay},
    };
    return words;
}

// The editable-field answer, with the front application filling in what the probe left empty unless
// the field is secure.
EditableCheckResponse editableResponse(const CommandContext& c, const EditableCheckResult& result) {
    EditableCheckResponse reply;
    reply.ok = true;
    reply.editable = result.editable;
    reply.hasSelection = false;
    reply.role = result.role;
    reply.pid = result.pid;
    const FrontAppSnapshot frontApp = c.frontApp ? c.frontApp->currentSnapshot() : FrontAppSnapshot{};
    if (!result.appName.empty()) {
        reply.appName = result.appName;
    } else if (!result.secure) {
        reply.appName = frontApp.name;
    }
    if (!result.secure && !frontApp.bundleID.empty()) reply.bundleID = frontApp.bundleID;
    reply.secure = result.secure;
    return reply;
}

// The wire name's request: the argument from "a", "arg", "t" or "disable", the value from the first
// of "v", "r", "d", "dir" that reads as a number.
SystemActionRequest actionFromQuery(SystemActionKind kind, const QueryItems& q) {
    SystemActionRequest request;
    request.action = kind;
    for (const std::string_view key : {"a", "arg", "t"}) {
        if (const std::string* value = queryValue(q, key)) {
            request.argument = *value;
            break;
        }
    }
    if (!request.argument) {
        const std::string* disable = queryValue(q, "disable");
        if (disable && *disable == "1") request.argument = "disable";
    }
    for (const std::string_view key : {"v", "r", "d", "dir"}) {
        if (const std::optional<double> value = queryOptionalNumber(q, key)) {
            request.value = value;
            break;
        }
    }
    return boundedAction(std::move(request));
}

}  // namespace

namespace {

// What a command request asks for, read before it runs: an answer already decided (a request in
// error), a system action, the editable-field probe or a command word.
struct EditableProbe {};
using Command = std::variant<HTTPResponse, SystemActionRequest, EditableProbe, WordHandler>;

Command readCommand(const HttpRouteRequest& request) {
    if (request.head.method == "POST" && !request.body.empty()) {
        try {
            return boundedAction(decodeJSON<SystemActionRequest>(bodyText(request.body)));
        } catch (const JSONModelError&) {
            // Not an action: the query names the command.
        }
    }
    const std::string* c = queryValue(query(request), "c");
    if (!c || c->empty()) return errorReply(400, "missing c");
    const std::string word = asciiLowercased(*c);
    if (const std::optional<SystemActionKind> kind = fromRaw<SystemActionKind>(std::string_view(word))) {
        return actionFromQuery(*kind, query(request));
    }
    if (word == "ed") return EditableProbe{};
    const auto& words = commandWords();
    const auto found = words.find(word);
    if (found == words.end()) return errorReply(400, "unknown cmd " + word);
    return found->second;
}

// Moves, resizes, closes and the other writes to a window.
bool writesWindow(const Command& command) {
    if (const auto* action = std::get_if<SystemActionRequest>(&command)) {
        switch (action->action) {
            case SystemActionKind::windowClose:
            case SystemActionKind::winCloseAll:
            case SystemActionKind::windowMinimize:
            case SystemActionKind::windowFullscreen:
            case SystemActionKind::windowTile:
            case SystemActionKind::windowBegin:
            case SystemActionKind::windowEnd:
                return true;
            default:
                return false;
        }
    }
    if (const auto* word = std::get_if<WordHandler>(&command)) {
        for (WordHandler writer :
             {closeWindow, minimizeWindow, fullWindow, winBegin, winAct, winResize, winEnd}) {
            if (*word == writer) return true;
        }
    }
    return false;
}

void runCommand(const CommandContext& context, const HttpRouteRequest& request, Command command,
                HttpResponder responder) {
    if (auto* answer = std::get_if<HTTPResponse>(&command)) {
        responder.respond(std::move(*answer));
    } else if (auto* action = std::get_if<SystemActionRequest>(&command)) {
        responder.respond(executeSystemAction(context, std::move(*action)));
    } else if (std::holds_alternative<EditableProbe>(command)) {
        auto shared = std::make_shared<HttpResponder>(std::move(responder));
        context.engine->editableAt(true, [context, shared](EditableCheckResult result) {
            shared->respond(jsonResponse(200, editableResponse(context, result)));
        });
    } else {
        responder.respond(std::get<WordHandler>(command)(context, request));
    }
}

}  // namespace

void handleCommand(const CommandContext& context, const HttpRouteRequest& request, HttpResponder responder) {
    runCommand(context, request, readCommand(request), std::move(responder));
}

RouteRows commandRouteRows(std::shared_ptr<const CommandContext> context, const RouteWork& work) {
    if (!context->audio || !context->engine || !context->systemInterface || !context->bridges) return {};
    // Read on the pool; the writes to a window go on, one at a time, behind their gate.
    RouteHandler handler = [context, windowWrites = work.windowWrites](HttpRouteRequest request,
                                                                       HttpResponder responder) {
        Command command = readCommand(request);
        if (!writesWindow(command)) {
            runCommand(*context, request, std::move(command), std::move(responder));
            return;
        }
        struct Pending {
            HttpRouteRequest request;
            Command command;
            HttpResponder responder;
        };
        auto pending =
            std::make_shared<Pending>(Pending{std::move(request), std::move(command), std::move(responder)});
        windowWrites([context, pending] {
            runCommand(*context, pending->request, std::move(pending->command),
                       std::move(pending->responder));
        });
    };
    return {routeRow(ApiRoute::cmd, std::move(handler), work.pool)};
}

void addCommandRoutes(ApiRouter::Services& services, std::shared_ptr<const CommandContext> context,
                      ApiRouter::WorkExecutor executor) {
    const RouteWork work = executor ? RouteWork::allOn(std::move(executor)) : routeWorkOf(services);
    for (RouteRows rows : {systemControlRouteRows(context, work.pool), commandRouteRows(context, work)}) {
        for (RouteRow& row : rows) services.routes.push_back(std::move(row));
    }
}

}  // namespace tavlin
