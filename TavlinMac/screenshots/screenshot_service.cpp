#include "TavlinMac/screenshots/screenshot_service.h"

#include <QRect>

#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "TavlinMac/screenshots/async_serial_gate.h"
#include "TavlinMac/screenshots/shot_files.h"
#include "TavlinMac/screenshots/shot_images.h"
#include "TavlinMac/screenshots/shot_store.h"
#include "TavlinMac/services/clipboard_service.h"
#include "base/file_io.h"
#include "base/main_thread.h"
#include "base/strings.h"
#include "base/worker_pool.h"

namespace tavlin {

namespace fs = std::filesystem;

namespace {

// Captures run side by side; clipboard captures take turns behind the gate.
constexpr int captureThreads = 3;

// Shot ids are letters, digits, "_" and "-": nothing that could name another folder or file.
bool isPlainID(const std::string& id) {
    return std::all_of(id.begin(), id.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= '0' && u <= '9') || (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || c == '_' ||
               c == '-';
    });
}

int64_t roundedPoints(double value) {
    if (!std::isfinite(value) || std::fabs(value) > 1e15) return 0;
    return std::llround(value);
}

std::string wholeDecimal(int64_t value) {
    return std::to_string(value) + ".0";
}

}  // namespace

void CaptureCancellation::cancel() {
    std::function<void()> action;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        cancelled_ = true;
        action = std::move(action_);
    }
    if (action) action();
}

bool CaptureCancellation::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

void CaptureCancellation::onCancel(std::function<void()> action) {
    {
        std::lock_guard lock(mutex_);
        if (!cancelled_) {
            action_ = std::move(action);
            return;
        }
    }
    if (action) action();
}

void CaptureCancellation::clearOnCancel() {
    std::function<void()> unused;
    std::lock_guard lock(mutex_);
    unused.swap(action_);
}

ScreenshotService::ScreenshotService(Dependencies dependencies) : deps_(std::move(dependencies)) {
    if (!deps_.clock) deps_.clock = Clock::system();
    if (deps_.selfPID == 0) deps_.selfPID = int32_t(::getpid());
    store_ = std::make_unique<ShotStore>(deps_.shotsDir, deps_.clock, deps_.diskExecutor);
    clipboardGate_ = std::make_unique<AsyncSerialGate>();
    capturePool_ = std::make_unique<WorkerPool>("com.corvane.pro.screencapture", captureThreads);
    if (deps_.displays) displayObserver_ = deps_.displays->addChangeObserver([this] { forgetDisplays(); });
}

ScreenshotService::~ScreenshotService() {
    if (displayObserver_) deps_.displays->removeChangeObserver(displayObserver_);
    stopping_ = true;
    // Waiting captures end as cancelled; running ones stop at their next pause.
    clipboardGate_->cancelAllWaiters();
    capturePool_->shutdown();
    store_.reset();
}

std::optional<StoredShot> ScreenshotService::storedShot(const std::string& id) {
    return store_->storedShot(id);
}

std::optional<ScreenCaptureService::ShotBytes> ScreenshotService::shotData(const std::string& id) {
    const std::optional<ShotStore::Entry> entry = store_->shotEntry(id);
    if (!entry) return std::nullopt;
    if (entry->bytes) return entry->bytes;
    const std::string mimeType = shot_files::mimeTypeForPath(entry->shot.fileURL);
    if (entry->pending) entry->pending->wait();
    if (FileReadResult read = readWholeFile(entry->shot.fileURL, shot_files::maxShotFileBytes);
        read && !read.data.empty()) {
        return ShotBytes{std::move(read.data), mimeType};
    }
    if (!entry->image.isNull()) {
        if (auto png = shot_images::encodePNG(entry->image)) return ShotBytes{std::move(*png), "image/png"};
    }
    return std::nullopt;
}

std::optional<fs::path> ScreenshotService::fileURL(const std::string& shotID) {
    const std::string id(trimmedView(shotID));
    if (id.empty()) return std::nullopt;
    if (const std::optional<ShotStore::Entry> entry = store_->shotEntry(id)) {
        if (entry->pending) entry->pending->wait();
        const fs::path path = entry->shot.fileURL.lexically_normal();
        if (shot_files::isRegularFile(path)) return path;
    }
    if (!isPlainID(id)) return std::nullopt;
    std::string base = store_->shotsDir().lexically_normal().string();
    if (base.empty() || base.back() != '/') base += '/';
    for (const shot_files::ShotFileFormat& format : shot_files::shotFileFormats) {
        const fs::path candidate =
            (store_->shotsDir() / (id + "." + std::string(format.extension))).lexically_normal();
        if (candidate.string().starts_with(base) && shot_files::isRegularFile(candidate)) return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> ScreenshotService::previewJPEG(const std::string& id, int64_t maxPixel,
                                                          double quality) {
    const std::optional<ShotStore::Entry> entry = store_->shotEntry(id);
    if (!entry) return std::nullopt;
    const int64_t m = shot_images::clampedMaxPixel(maxPixel);
    const double q = shot_images::clampedQuality(quality);
    if (!entry->image.isNull()) return shot_images::scaledJPEG(entry->image, m, q);
    if (entry->bytes && shot_images::imagePixelSize(entry->bytes->data)) {
        return shot_images::jpegThumbnailOfBytes(entry->bytes->data, entry->shot.width, entry->shot.height, m,
                                                 q);
    }
    if (entry->pending) entry->pending->wait();
    if (!shot_files::isRegularFile(entry->shot.fileURL)) return std::nullopt;
    return shot_images::jpegThumbnailOfFile(entry->shot.fileURL, entry->shot.width, entry->shot.height, m, q);
}

ShotOutcome ScreenshotService::crop(const std::string& id, std::array<double, 4> rect, bool deferWrite) {
    const std::optional<ShotStore::Entry> entry = store_->shotEntry(id);
    if (!entry) return ScreenCaptureError::shotNotFound();
    QImage source = entry->image;
    if (source.isNull() && entry->bytes) source = shot_images::decodeBytes(entry->bytes->data);
    if (source.isNull()) {
        if (entry->pending) entry->pending->wait();
        source = shot_images::decodeFile(entry->shot.fileURL);
    }
    if (source.isNull()) return ScreenCaptureError::invalidImage();
    const shot_images::PixelRect r = shot_images::pixelCropRect(source.width(), source.height(), rect);
    const QImage cut = source.copy(QRect(int(r.x), int(r.y), int(r.width), int(r.height)));
    if (cut.isNull()) {
        return ScreenCaptureError::cropFailed("CGImage.cropping returned nil for (" + wholeDecimal(r.x) +
                                              ", " + wholeDecimal(r.y) + ", " + wholeDecimal(r.width) + ", " +
                                              wholeDecimal(r.height) + ")");
    }
    return store_->storeImage(cut, "c", entry->shot.screenIndex, deferWrite);
}

ShotOutcome ScreenshotService::storeImageData(const std::string& data, const std::string& prefix,
                                              int64_t screenIndex, bool deferWrite) {
    return store_->storeImageData(data, prefix, screenIndex, deferWrite);
}

ShotOutcome ScreenshotService::storeScreenImage(ScreenImage image, const std::string& prefix,
                                                int64_t screenIndex, bool deferWrite) {
    return store_->storeImage(shot_images::fromScreenImage(std::move(image)), prefix, screenIndex,
                              deferWrite);
}

ScreenCaptureService::CopyResult ScreenshotService::copyShotToClipboard(
    const std::string& id, const std::shared_ptr<ClipboardService>& clipboard) {
    const std::shared_ptr<ClipboardService> target = clipboard ? clipboard : deps_.clipboard;
    auto passOn = [](const ClipboardService::WriteResult& result) {
        return CopyResult{result.ok, result.error};
    };
    const std::optional<ShotStore::Entry> entry = store_->shotEntry(id);
    if (!entry) {
        const std::optional<fs::path> file = fileURL(id);
        if (!file) return {false, ScreenCaptureError::shotNotFound().description()};
        if (!target) return {false, std::string(ClipboardService::noClipboardError)};
        return passOn(target->writeImageFile(*file));
    }
    if (entry->pending) entry->pending->wait();
    if (!target) return {false, std::string(ClipboardService::noClipboardError)};
    if (shot_files::isRegularFile(entry->shot.fileURL))
        return passOn(target->writeImageFile(entry->shot.fileURL));
    if (entry->bytes) return passOn(target->writeImageData(entry->bytes->data));
    if (!entry->image.isNull()) {
        if (auto png = shot_images::encodePNG(entry->image)) return passOn(target->writeImageData(*png));
    }
    return {false, ScreenCaptureError::invalidImage().description()};
}

void ScreenshotService::flushPendingDiskWrites() {
    store_->flushPendingDiskWrites();
}

void ScreenshotService::invalidateDisplayCache() {
    contentCache_.withLock([](ContentCache& cache) { cache = {}; });
    forgetDisplays();
}

void ScreenshotService::forgetDisplays() {
    displayList_.withLock([](DisplayListCache& cache) {
        cache.displays.reset();
        ++cache.generation;
    });
}

std::vector<DisplayInfo> ScreenshotService::knownDisplays() {
    uint64_t generation = 0;
    std::optional<std::vector<DisplayInfo>> cached =
        displayList_.withLock([&](const DisplayListCache& cache) {
            generation = cache.generation;
            return cache.displays;
        });
    if (cached) return std::move(*cached);
    std::vector<DisplayInfo> fresh = deps_.displays->activeDisplays();
    displayList_.withLock([&](DisplayListCache& cache) {
        if (cache.generation == generation) cache.displays = fresh;
    });
    return fresh;
}

std::vector<ActiveDisplayInfo> ScreenshotService::activeDisplays() {
    if (!deps_.displays || !deps_.displays->available()) return {};
    std::vector<DisplayInfo> infos = knownDisplays();
    std::erase_if(infos, [](const DisplayInfo& d) { return !(d.bounds.width > 50 && d.bounds.height > 50); });
    std::stable_sort(infos.begin(), infos.end(), [](const DisplayInfo& a, const DisplayInfo& b) {
        if (a.isMain != b.isMain) return a.isMain;
        return a.bounds.x < b.bounds.x;
    });
    std::map<uint32_t, ScreenDescription> screens;
    if (deps_.screenNames && deps_.mainThread) {
        const ScreenNames names = deps_.screenNames;
        // A late answer is dropped; the defaults stand in.
        screens = MainThread::runSync(deps_.mainThread.get(), screenNamesTimeout, [names, infos] {
                      return names(infos);
                  }).value_or(std::map<uint32_t, ScreenDescription>{});
    }
    std::vector<ActiveDisplayInfo> listed;
    for (const DisplayInfo& d : infos) {
        ActiveDisplayInfo info;
        info.index = int64_t(listed.size());
        info.displayID = d.id;
        const auto screen = screens.find(d.id);
        if (screen != screens.end() && !screen->second.name.empty()) {
            info.name = screen->second.name;
        } else {
            info.name = d.isMain ? "Main Display" : "Display " + std::to_string(listed.size() + 1);
        }
        info.x = roundedPoints(d.bounds.x);
        info.y = roundedPoints(d.bounds.y);
        info.width = roundedPoints(d.bounds.width);
        info.height = roundedPoints(d.bounds.height);
        info.isMain = d.isMain;
        // On X a point is a pixel unless the toolkit scales the screen.
        info.scale = 1.0;
        if (screen != screens.end() && std::isfinite(screen->second.scale) && screen->second.scale > 0)
            info.scale = screen->second.scale;
        listed.push_back(std::move(info));
    }
    return listed;
}

bool ScreenshotService::hasCapturePermission() {
    return deps_.screenCapture && deps_.screenCapture->preflight();
}

size_t ScreenshotService::storedShotCount() const {
    return store_->storedShotCount();
}

bool ScreenshotService::hasPendingDiskWrite(const std::string& id) const {
    return store_->hasPendingDiskWrite(id);
}

size_t ScreenshotService::cachedImageCount() const {
    return store_->cachedImageCount();
}

bool ScreenshotService::clipboardGateLocked() const {
    return clipboardGate_->isLocked();
}

size_t ScreenshotService::clipboardGateWaiters() const {
    return clipboardGate_->waiterCount();
}

const fs::path& ScreenshotService::shotsDir() const {
    return store_->shotsDir();
}

}  // namespace tavlin
