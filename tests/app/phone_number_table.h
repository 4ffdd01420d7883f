#pragma once

// Every number a phone can put into a route, and the texts at the edges of what such a number can
// say. A row names where the value goes (a query key, or the "%" of a JSON body) and, for the checks
// of the recording fakes, the call it reaches and the range it must arrive in.

#include <string>
#include <vector>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/transport/server/input_bounds.h"

namespace tavlin {

// 0, -1, 1e300, -1e300, 1e-300, 2^63, hexadecimal, "inf" and "nan". In a JSON body the same texts go
// in raw, so the last three make the body no JSON at all.
inline const std::vector<std::string> hostileNumbers = {
    "0", "-1", "1e300", "-1e300", "1e-300", "9223372036854775808", "0x1A", "inf", "nan",
};

struct NumberRow {
    std::string path;
    std::string method;
    QueryItems query;  // the row's other keys
    // The query key the value goes under; empty: the value replaces "%" in `body`.
    std::string key;
    std::string body;
    // The recorded call the value reaches ("" when none), which of its words carries the value (a
    // "name=" before it is dropped) and the range it must lie in there.
    std::string call;
    size_t word = 0;
    InputRange range{0, 0};
    // A request that reaches no call is answered with this status and error ("" for an ok answer).
    int refusalStatus = 200;
    std::string refusal;
};

inline std::string describe(const NumberRow& row, const std::string& value) {
    std::string text = row.method + " " + row.path;
    for (const auto& [k, v] : row.query) text += " " + k + "=" + v;
    if (!row.key.empty()) return text + " " + row.key + "=" + value;
    std::string body = row.body;
    if (const size_t at = body.find('%'); at != std::string::npos) body.replace(at, 1, value);
    return text + " " + body;
}

// A value under a query key, reaching `call` (its word `word`) within `range`, or answered `refusal`.
inline NumberRow queryRow(std::string path, QueryItems query, std::string key, std::string call = {},
                          size_t word = 0, InputRange range = {}, int refusalStatus = 200,
                          std::string refusal = {}) {
    return {std::move(path), "GET",         std::move(query),  std::move(key), {}, std::move(call), word,
            range,           refusalStatus, std::move(refusal)};
}

// A value in a JSON body; what reaches no call is answered `refusal` (with its status) or ok.
inline NumberRow bodyRow(std::string path, std::string body, std::string call, size_t word, InputRange range,
                         int refusalStatus = 200, std::string refusal = {}) {
    return {std::move(path),   "POST", {}, {}, std::move(body), std::move(call), word, range, refusalStatus,
            std::move(refusal)};
}

// The rows. Query rows always reach their call: an unparsable text reads as the key's default.
inline std::vector<NumberRow> phoneNumberRows() {
    const InputRange anyDirection{-100, 100};
    const InputRange level{0, 1};
    const InputRange lowering{-1, 0};
    const InputRange flagBit{0, 1};
    const InputRange phase{0, 4};
    const InputRange spaceSteps{1, 16};
    const InputRange keyTaps{1, 60};
    const InputRange quality{0.3, 1};
    const InputRange none{};
    const InputBounds b;
    const std::string cmd = "/api/v2/cmd";
    const std::string vol = "/api/v2/vol";
    const std::string mixer = "/api/v2/mixer";
    const std::string shot = "/api/v2/shot";
    const std::string img = "/api/v2/shot/img";
    const std::string crop = "/api/v2/shot/crop";
    const std::string frame = "/api/v2/shot/frame";
    const QueryItems aShot{{"id", "s00000001"}};
    const std::string cropRefusal = "参数不对";
    // clang-format off
    std::vector<NumberRow> rows = {
        // Pointer.
        queryRow(cmd, {{"c", "move"}}, "dx", "move ", 3, b.motion),
        queryRow(cmd, {{"c", "move"}}, "dy", "move ", 4, b.motion),
        queryRow(cmd, {{"c", "move"}, {"dx", "1"}}, "g", "move ", 1, b.gain),
        queryRow(cmd, {{"c", "move"}, {"dx", "1"}}, "npack", "move ", 2, b.mergedSamples),
        queryRow(cmd, {{"c", "drag"}}, "dx", "move ", 3, b.motion),
        queryRow(cmd, {{"c", "drag"}}, "dy", "move ", 4, b.motion),
        queryRow(cmd, {{"c", "gotoxy"}}, "x", "goto ", 2, b.motion),
        queryRow(cmd, {{"c", "gotoxy"}}, "y", "goto ", 3, b.motion),
        queryRow(cmd, {{"c", "jump"}}, "x", "goto ", 2, b.motion),
        queryRow(cmd, {{"c", "jump"}}, "y", "goto ", 3, b.motion),
        queryRow(cmd, {{"c", "scroll"}}, "dx", "scroll ", 1, b.scroll),
        queryRow(cmd, {{"c", "scroll"}}, "dy", "scroll ", 2, b.scroll),
        queryRow(cmd, {{"c", "mediascrub"}, {"p", "2"}}, "dx", "scrub ", 2, b.motion),
        queryRow(cmd, {{"c", "mediascrub"}, {"p", "2"}}, "pr", "scrub ", 3, b.scrubPrecision),
        queryRow(cmd, {{"c", "mediascrub"}, {"dx", "5"}}, "p", "scrub ", 1, phase),
        queryRow(cmd, {{"c", "zoom"}}, "d", "zoom ", 1, anyDirection),
        queryRow(cmd, {{"c", "click"}}, "n", "click ", 2, b.clickCount),
        queryRow(cmd, {{"c", "click"}}, "k", "click ", 3, b.clickCount),
        queryRow(cmd, {{"c", "type"}, {"t", "x"}}, "b", "typeDelta ", 1, b.backspaces),
        // Spaces, switching and windows.
        queryRow(cmd, {{"c", "space"}}, "dir", "ui.space ", 1, anyDirection),
        queryRow(cmd, {{"c", "space"}}, "n", "ui.space ", 2, spaceSteps),
        queryRow(cmd, {{"c", "alttab"}}, "dir", "ui.appswitch ", 1, anyDirection),
        queryRow(cmd, {{"c", "nav"}}, "dir", "key cmd+", 2, keyTaps),
        queryRow(cmd, {{"c", "winact"}}, "dx", "ui.windrag ", 1, b.motion),
        queryRow(cmd, {{"c", "winact"}}, "dy", "ui.windrag ", 2, b.motion),
        queryRow(cmd, {{"c", "winact"}}, "f", "ui.windrag ", 3, b.windowScale),
        queryRow(cmd, {{"c", "winresize"}}, "dw", "ui.winresize ", 1, b.motion),
        queryRow(cmd, {{"c", "winresize"}}, "dh", "ui.winresize ", 2, b.motion),
        // System actions: the value is the first number of v, r, d and dir, or the body's.
        queryRow(cmd, {{"c", "space_left"}}, "v", "ui.space ", 2, spaceSteps),
        queryRow(cmd, {{"c", "space_right"}}, "r", "ui.space ", 2, spaceSteps),
        queryRow(cmd, {{"c", "appswitch"}}, "dir", "ui.appswitch ", 1, anyDirection),
        queryRow(cmd, {{"c", "key"}, {"a", "cmd+tab"}}, "v", "key cmd+tab ", 2, keyTaps),
        queryRow(cmd, {{"c", "vol_up"}}, "v", "audio.adjustVolume ", 1, b.actionValue),
        queryRow(cmd, {{"c", "vol_down"}}, "d", "audio.adjustVolume ", 1, b.actionValue),
        queryRow(cmd, {{"c", "vol_set"}}, "v", "audio.setVolume ", 1, level),
        // A body that is no action leaves the query to name the command, and it names none.
        bodyRow(cmd, R"({"action":"key","argument":"cmd+c","value":%})", "key cmd+c ", 2, keyTaps, 400,
                "missing c"),
        bodyRow(cmd, R"({"action":"vol_up","value":%})", "audio.adjustVolume ", 1, b.actionValue, 400,
                "missing c"),
        // Volume, through its route and the command word.
        queryRow(vol, {}, "v", "audio.setVolume ", 1, level),
        queryRow(vol, {}, "set", "audio.setVolume ", 1, level),
        queryRow(vol, {{"a", "up"}}, "d", "audio.adjustVolume ", 1, level),
        queryRow(vol, {{"a", "down"}}, "delta", "audio.adjustVolume ", 1, lowering),
        queryRow(vol, {}, "m", "audio.setVolume ", 2, flagBit),
        queryRow(cmd, {{"c", "vol"}}, "v", "audio.setVolume ", 1, level),
        queryRow(cmd, {{"c", "vol"}, {"a", "up"}}, "d", "audio.adjustVolume ", 1, level),
        bodyRow(vol, R"({"volume":%})", "audio.setVolume ", 1, level),
        bodyRow(vol, R"({"delta":%})", "audio.adjustVolume ", 1, b.volumeDelta),
        bodyRow(vol, R"({"muted":%})", "audio.setVolume ", 2, flagBit),
        // Mixer rails.
        bodyRow(mixer, R"({"rail":"volume","deltaSteps":%})", "audio.adjustVolume ", 1, b.volumeDelta),
        bodyRow(mixer, R"({"rail":"volume","scalar":%})", "audio.setVolume ", 1, b.mixerScalar),
        bodyRow(mixer, R"({"rail":"brightness","deltaSteps":%})", "brightness.adjust ", 1, b.mixerSteps),
        bodyRow(mixer, R"({"rail":"brightness","scalar":%})", "brightness.adjust ", 2, b.mixerScalar),
        // Power and displays take no number: one where a word or an id belongs is refused.
        queryRow("/api/v2/power", {}, "a", "", 0, none, 400, "unknown power action"),
        queryRow("/api/v2/power", {}, "action", "", 0, none, 400, "unknown power action"),
        bodyRow("/api/v2/power", R"({"action":%})", "", 0, none, 400, "unknown power action"),
        queryRow("/api/v2/displays", {}, "index"),
        bodyRow("/api/v2/displays/main", R"({"main_display_id":%})", "", 0, none, 400, "bad json"),
        // Screenshots.
        queryRow(shot, {}, "display"),
        queryRow(shot, {}, "d", "capture ", 2, b.screenIndex),
        queryRow(shot, {{"inline", "1"}}, "w", "preview ", 2, b.previewPixels),
        queryRow(shot, {{"inline", "1"}}, "q", "preview ", 3, quality),
        queryRow(shot, {}, "inline"),
        queryRow(img, aShot, "w", "preview ", 2, b.previewPixels),
        queryRow(img, aShot, "q", "preview ", 3, quality),
        queryRow(img, aShot, "raw", "preview ", 2, b.previewPixels),
        bodyRow(crop, R"({"id":"s00000001","x":%})", "crop ", 2, b.unit, 400, cropRefusal),
        bodyRow(crop, R"({"id":"s00000001","y":%})", "crop ", 3, b.unit, 400, cropRefusal),
        bodyRow(crop, R"({"id":"s00000001","w":%})", "crop ", 4, b.unit, 400, cropRefusal),
        bodyRow(crop, R"({"id":"s00000001","x":0,"y":0,"w":1,"h":%,"clip":false})", "crop ", 5, b.unit, 400,
                cropRefusal),
        bodyRow(crop, R"({"id":"s00000001","clip":%})", "crop ", 2, b.unit, 400, cropRefusal),
        bodyRow(frame, R"({"display_id":%})", "", 0, none, 400, "bad json"),
        bodyRow(frame, R"({"show":%,"w":0.5,"h":0.5})", "", 0, none, 400, "bad json"),
        bodyRow(frame, R"({"x":%,"y":0.1,"w":0.5,"h":0.5})", "selection.apply ", 2, b.unit, 400, "bad json"),
        bodyRow(frame, R"({"x":0.1,"y":%,"w":0.5,"h":0.5})", "selection.apply ", 3, b.unit, 400, "bad json"),
        bodyRow(frame, R"({"x":0.1,"y":0.1,"w":%,"h":0.5})", "selection.apply ", 4, b.unit, 400, "bad json"),
        bodyRow(frame, R"({"x":0.1,"y":0.1,"w":0.5,"h":%})", "selection.apply ", 5, b.unit, 400, "bad json"),
        bodyRow(frame, R"({"annotations":[{"kind":"pen","lineWidth":%,"points":[[%,0.5],[0.5,%]]}]})", "", 0,
                none, 400, "bad json"),
        // Control switches take booleans: a number there is a body they cannot read.
        bodyRow("/api/v2/sensory/config",
                R"({"terrainEnabled":%,"audioAuraEnabled":false,"presenterEnabled":false})", "", 0, none, 400,
                "invalid sensory config"),
    };
    // clang-format on
    return rows;
}

// The row's request with `value` in its place (every "%" of a body).
inline HttpRouteRequest numberRequest(const NumberRow& row, const std::string& value) {
    HttpRouteRequest r;
    r.head.method = row.method;
    r.head.path = row.path;
    r.head.rawTarget = row.path;
    r.head.version = "HTTP/1.1";
    r.head.queryItems = row.query;
    r.deviceID = "phone";
    if (!row.key.empty()) {
        r.head.queryItems[row.key] = value;
    } else {
        std::string body = row.body;
        for (size_t at = body.find('%'); at != std::string::npos; at = body.find('%', at + value.size()))
            body.replace(at, 1, value);
        r.body.assign(body.begin(), body.end());
        r.head.headers["content-type"] = "application/json";
    }
    return r;
}

}  // namespace tavlin
