#include "TavlinMac/screenshots/shot_routes.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <utility>

#include <nlohmann/json.hpp>

#include "TavlinMac/api/command_values.h"
#include "TavlinMac/api/loose_json.h"
#include "TavlinMac/api/queued_route.h"
#include "TavlinMac/api/route_replies.h"
#include "TavlinMac/api/sharing_context.h"
#include "TavlinMac/services/screen_capture_service.h"
#include "TavlinMac/services/selection_frame_overlay.h"
#include "base/clock.h"
#include "base/strings.h"
#include "kit/json_error.h"
#include "kit/models_display.h"
#include "kit/models_pairing.h"

namespace tavlin {

namespace {

constexpr std::string_view kExpiredShot = "这张截图已经过期了";
constexpr int64_t kDefaultPreviewPixels = 1440;
constexpr double kDefaultQuality = 0.8;
constexpr int64_t kRawShotMaxBytes = 4'500'000;
constexpr int64_t kRawShotMaxPixels = 1'500'000;
// Long enough for the frame to leave the screen before the capture reads it.
constexpr double kFrameHidePause = 0.035;
// A main thread that does not answer within this time is not waited for.
constexpr double kMainThreadWait = 2.0;
constexpr std::string_view kScreenToClipboardKeys = "cmd+shift+ctrl+3";

// Runs the task on the main thread without waiting for it.
void onMainThread(const SharingContext& context, std::function<void()> task) {
    if (context.mainActor) {
        context.mainActor(std::move(task));
    } else {
        task();
    }
}

// Runs the task on the main thread and waits for it a bounded time; false when it did not run in time
// (it may still run later).
bool onMainThreadAndWait(const SharingContext& context, std::function<void()> task) {
    struct Wait {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto wait = std::make_shared<Wait>();
    onMainThread(context, [wait, task = std::move(task)] {
        task();
        std::lock_guard lock(wait->mutex);
        wait->finished = true;
        wait->done.notify_all();
    });
    std::unique_lock lock(wait->mutex);
    return wait->done.wait_for(lock, std::chrono::duration<double>(kMainThreadWait),
                               [&] { return wait->finished; });
}

// Takes the selection frame down on the main thread, without waiting (it may land after the reply).
void hideSelectionFrameSoon(const SharingContext& context) {
    if (!context.selectionFrame) return;
    onMainThread(context, [frame = context.selectionFrame] { frame->hide(); });
}

// A decimal integer with an optional sign; absent or unparsable gives nothing.
std::optional<int64_t> queryInteger(const QueryItems& query, std::string_view key) {
    const std::string* text = queryValue(query, key);
    return text ? decimalInteger(*text) : std::nullopt;
}

// A display id: an integer that fits an unsigned 32-bit value, else nothing.
std::optional<uint32_t> queryDisplayID(const QueryItems& query, std::string_view key) {
    const std::optional<int64_t> value = queryInteger(query, key);
    if (!value || *value < 0 || *value > std::numeric_limits<uint32_t>::max()) return std::nullopt;
    return static_cast<uint32_t>(*value);
}

// A preview JPEG of the query's "w" and "q" (1440 pixels and 0.8 by default).
std::optional<std::string> previewOf(const SharingContext& context, const std::string& id,
                                     const QueryItems& query) {
    const int64_t width =
        InputBounds::previewPixels.boundCount(queryInteger(query, "w").value_or(kDefaultPreviewPixels));
    const std::string* q = queryValue(query, "q");
    const double quality =
        jpegQuality(q ? std::optional<std::string_view>(*q) : std::nullopt, kDefaultQuality);
    return context.capture->previewJPEG(id, width, quality);
}

std::vector<uint8_t> bytesOf(const std::string& data) {
    return {data.begin(), data.end()};
}

HTTPResponse imageReply(std::string_view mimeType, const std::string& data, HTTPHeaderMap headers = {}) {
    HTTPResponse response;
    response.statusCode = 200;
    response.statusText = "OK";
    response.contentType = std::string(mimeType);
    response.body = bytesOf(data);
    response.extraHeaders = std::move(headers);
    return response;
}

ScreenInfo screenInfoOf(const ActiveDisplayInfo& display) {
    return {display.displayID, display.index, display.name,  display.width, display.height,
            display.x,         display.y,     display.scale, display.isMain};
}

ShotItem shotItemOf(const StoredShot& shot) {
    return {shot.id, shot.width, shot.height, shot.byteCount, shot.screenIndex, shotImageURL(shot)};
}

HTTPResponse captureReply(const SharingContext& context, const ScreenCaptureService::CaptureResult& result,
                          bool inlineJPEG, const QueryItems& query) {
    CaptureResponse reply;
    reply.via = result.via;
    for (const ActiveDisplayInfo& display : result.displays) reply.screens.push_back(screenInfoOf(display));
    if (!result.shot) {
        reply.error = result.error.value_or("capture failed");
        return jsonResponse(200, reply);
    }
    const StoredShot& shot = *result.shot;
    if (context.notifySensitiveActivity)
        context.notifySensitiveActivity(RemoteSensitiveActivityKind::screenshot);
    if (inlineJPEG) {
        if (const std::optional<std::string> jpeg = previewOf(context, shot.id, query)) {
            return imageReply("image/jpeg", *jpeg,
                              {{"X-Shot-Id", shot.id},
                               {"X-Shot-Width", std::to_string(shot.width)},
                               {"X-Shot-Height", std::to_string(shot.height)},
                               {"X-Shot-Screen-Index", std::to_string(shot.screenIndex)},
                               {"X-Shot-Via", result.via}});
        }
    }
    reply.ok = true;
    reply.shots.push_back(shotItemOf(context.capture->storedShot(shot.id).value_or(shot)));
    return jsonResponse(200, reply);
}

CropResponse cropFailure(std::string error) {
    CropResponse response;
    response.error = std::move(error);
    return response;
}

CropResponse cropSuccess(const StoredShot& shot, bool copied, std::optional<std::string> clipboardError) {
    CropResponse response;
    response.ok = true;
    response.id = shot.id;
    response.width = shot.width;
    response.height = shot.height;
    response.previewURL = shotImageURL(shot);
    response.copiedToClipboard = copied;
    response.clipboardError = std::move(clipboardError);
    return response;
}

// The rectangle held to the shot, whose coordinates are normalised to it; a side that is not finite
// is the whole shot's, as in the lenient reading.
CropRequest boundedCrop(CropRequest request) {
    const auto unit = [](double v, double otherwise) {
        return std::isfinite(v) ? InputBounds::unit.bound(v) : otherwise;
    };
    request.x = unit(request.x, 0);
    request.y = unit(request.y, 0);
    request.width = unit(request.width, 1);
    request.height = unit(request.height, 1);
    return request;
}

// The typed request, else the lenient reading: the whole shot, copied to the clipboard.
std::optional<CropRequest> cropRequestOf(std::span<const uint8_t> body) {
    try {
        return boundedCrop(decodeJSON<CropRequest>(bodyText(body)));
    } catch (const JSONModelError&) {
    }
    const nlohmann::json object = looseObject(body);
    if (!object.is_object()) return std::nullopt;
    CropRequest request;
    request.id = looseString(object, "id").value_or("");
    request.x = looseFiniteNumber(object, "x").value_or(0);
    request.y = looseFiniteNumber(object, "y").value_or(0);
    request.width = looseFiniteNumber(object, "w").value_or(1);
    request.height = looseFiniteNumber(object, "h").value_or(1);
    request.copyToClipboard = looseFlag(object, "clip", true);
    return boundedCrop(request);
}

std::string errorText(const ScreenCaptureError& error) {
    return error.description();
}

std::vector<LiveOverlayAnnotation> annotationsOf(const nlohmann::json& object) {
    std::vector<LiveOverlayAnnotation> annotations;
    const auto found = object.find("annotations");
    if (found == object.end() || !found->is_array()) return annotations;
    const size_t count = std::min(found->size(), SelectionFrameOverlay::maxAnnotations);
    for (size_t i = 0; i < count; ++i) {
        const nlohmann::json& element = (*found)[i];
        if (!element.is_object()) continue;
        try {
            const auto annotation = decodeJSON<LiveOverlayAnnotation>(element.dump()).sanitized();
            if (annotation) annotations.push_back(*annotation);
        } catch (const JSONModelError&) {
        }
    }
    return annotations;
}

}  // namespace

std::string shotImageURL(const StoredShot& shot) {
    bool raw;
    if (shot.byteCount > 0) {
        raw = shot.byteCount <= kRawShotMaxBytes;
    } else {
        // Products of sizes that overflow count as large, never as small.
        const double pixels = static_cast<double>(std::max<int64_t>(shot.width, 0)) *
                              static_cast<double>(std::max<int64_t>(shot.height, 0));
        raw = pixels >= 1 && pixels <= kRawShotMaxPixels;
    }
    return std::string(CVConstants::Route::shotImg) + "?id=" + shot.id + (raw ? "&raw=1" : "&w=1440");
}

std::optional<NetworkServer::ShotFramePayload> parseShotFramePayload(std::span<const uint8_t> body) {
    const nlohmann::json object = looseObject(body);
    if (!object.is_object()) return std::nullopt;
    NetworkServer::ShotFramePayload payload;
    payload.show = looseFlag(object, "show", true);
    if (const std::optional<double> id = looseFiniteNumber(object, "display_id"))
        payload.displayID = exactUInt32(*id);
    if (!payload.show) return payload;
    const std::optional<double> width = looseNumber(object, "w", InputBounds::unit);
    const std::optional<double> height = looseNumber(object, "h", InputBounds::unit);
    if (width && height) {
        payload.selectionRect = SelectionFrameOverlay::normalizedRect(
            {looseNumber(object, "x", InputBounds::unit).value_or(0),
             looseNumber(object, "y", InputBounds::unit).value_or(0), *width, *height});
    }
    payload.annotations = annotationsOf(object);
    return payload;
}

void handleShot(std::shared_ptr<const SharingContext> shared, const HttpRouteRequest& request,
                HttpResponder responder) {
    const SharingContext& context = *shared;
    const QueryItems& query = request.head.queryItems;
    ScreenCaptureService::CaptureRequest capture;
    capture.displayID = queryDisplayID(query, "display");
    if (const std::optional<int64_t> index = queryInteger(query, "d"))
        capture.screenIndex = InputBounds::screenIndex.boundCount(*index);
    // Without a display or an index the shot is of the display under the pointer.
    capture.followCursor = !capture.displayID && !capture.screenIndex;
    const std::string* inlineValue = queryValue(query, "inline");
    const bool inlineJPEG = inlineValue && (*inlineValue == "1" || asciiLowercased(*inlineValue) == "true");
    if (context.capturePreference) capture.preference = context.capturePreference();

    // The frame must not be in the picture: it goes first, and a visible one gets a moment to leave.
    if (context.selectionFrame) {
        auto wasVisible = std::make_shared<bool>(false);
        const bool answered = onMainThreadAndWait(context, [frame = context.selectionFrame, wasVisible] {
            *wasVisible = frame->isWindowVisible();
            frame->hide();
        });
        if (answered && *wasVisible) {
            (context.clock ? context.clock : Clock::system())->sleep(kFrameHidePause);
        }
    }

    if (context.keyCombo) {
        capture.sendShortcut = [press = context.keyCombo] { press(std::string(kScreenToClipboardKeys), 1); };
        capture.sendEscape = [press = context.keyCombo] { press("esc", 1); };
    }
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    context.capture->capture(
        std::move(capture), [shared, pending, inlineJPEG, query](ScreenCaptureService::CaptureResult result) {
            pending->respond(captureReply(*shared, result, inlineJPEG, query));
        });
}

HTTPResponse handleShotImage(const SharingContext& context, const HttpRouteRequest& request) {
    const QueryItems& query = request.head.queryItems;
    const std::string* idValue = queryValue(query, "id");
    const std::string id = idValue ? *idValue : std::string();
    const std::string* raw = queryValue(query, "raw");
    if (raw && *raw == "1") {
        const std::optional<ScreenCaptureService::ShotBytes> shot = context.capture->shotData(id);
        if (!shot) return errorReply(404, std::string(kExpiredShot));
        return imageReply(shot->mimeType, shot->data);
    }
    const std::optional<std::string> jpeg = previewOf(context, id, query);
    if (!jpeg) return errorReply(404, std::string(kExpiredShot));
    return imageReply("image/jpeg", *jpeg);
}

HTTPResponse handleShotCrop(const SharingContext& context, const HttpRouteRequest& request) {
    hideSelectionFrameSoon(context);
    const std::optional<CropRequest> crop = cropRequestOf(request.body);
    if (!crop) return jsonResponse(400, cropFailure("参数不对"));
    const ShotOutcome outcome =
        context.capture->crop(crop->id, {crop->x, crop->y, crop->width, crop->height}, false);
    if (const auto* error = std::get_if<ScreenCaptureError>(&outcome)) {
        return jsonResponse(200, cropFailure(errorText(*error)));
    }
    const StoredShot& shot = std::get<StoredShot>(outcome);
    ScreenCaptureService::CopyResult copy;
    if (crop->copyToClipboard) copy = context.capture->copyShotToClipboard(shot.id, context.clipboard);
    return jsonResponse(200, cropSuccess(shot, copy.ok, copy.error));
}

HTTPResponse handleShotEdit(const SharingContext& context, const HttpRouteRequest& request) {
    if (request.body.empty()) return jsonResponse(400, cropFailure("没收到图片数据"));
    const std::string image(request.body.begin(), request.body.end());
    const ShotOutcome outcome = context.capture->storeImageData(image, "e", 0, false);
    if (const auto* error = std::get_if<ScreenCaptureError>(&outcome)) {
        return jsonResponse(200, cropFailure(errorText(*error)));
    }
    const StoredShot& shot = std::get<StoredShot>(outcome);
    // The edited image always replaces the clipboard.
    const ClipboardService::WriteResult copy = context.clipboard->writeImageFile(shot.fileURL);
    if (context.notifySensitiveActivity)
        context.notifySensitiveActivity(RemoteSensitiveActivityKind::screenshot);
    return jsonResponse(200, cropSuccess(shot, copy.ok, copy.error));
}

HTTPResponse handleShotClip(const SharingContext& context, const HttpRouteRequest& request) {
    hideSelectionFrameSoon(context);
    const std::optional<std::string> id = looseString(looseObject(request.body), "id");
    if (!id) return errorReply(404, std::string(kExpiredShot));
    if (!context.capture->storedShot(*id) && !context.capture->fileURL(*id)) {
        return errorReply(404, std::string(kExpiredShot));
    }
    const ScreenCaptureService::CopyResult copy =
        context.capture->copyShotToClipboard(*id, context.clipboard);
    return jsonResponse(200, SimpleStatusResponse{copy.ok, std::nullopt, copy.error});
}

void handleShotFrame(const SharingContext& context, const HttpRouteRequest& request,
                     HttpResponder responder) {
    std::optional<NetworkServer::ShotFramePayload> payload = parseShotFramePayload(request.body);
    if (!payload) {
        responder.respond(errorReply(400, "bad json"));
        return;
    }
    if (!context.selectionFrame || !context.selectionFrame->canDraw()) {
        responder.respond(unavailableReply());
        return;
    }
    auto pending = std::make_shared<HttpResponder>(std::move(responder));
    onMainThread(context, [frame = context.selectionFrame, payload = std::move(*payload), pending]() mutable {
        if (payload.show && (payload.selectionRect || !payload.annotations.empty())) {
            frame->apply(payload.displayID, payload.selectionRect,
                                      std::move(payload.annotations), true);
        } else {
            frame->hide();
        }
        pending->respond(jsonResponse(200, SimpleStatusResponse{true, std::nullopt, std::nullopt}));
    });
}

RouteRows screenshotRouteRows(std::shared_ptr<const SharingContext> context, const RouteWork& work) {
    RouteHandler shot = [context](HttpRouteRequest request, HttpResponder responder) {
        handleShot(context, request, std::move(responder));
    };
    return {routeRow(ApiRoute::shot, std::move(shot), work.shotStore),
            routeRow(ApiRoute::shotImg, withContext(context, answering(handleShotImage)), work.shotStore),
            routeRow(ApiRoute::shotCrop, withContext(context, answering(handleShotCrop)), work.shotStore),
            routeRow(ApiRoute::shotEdit, withContext(context, answering(handleShotEdit)), work.shotStore),
            routeRow(ApiRoute::shotClip, withContext(context, answering(handleShotClip)), work.clipboard),
            routeRow(ApiRoute::shotFrame, withContext<SharingContext>(context, handleShotFrame), work.pool)};
}

}  // namespace tavlin
