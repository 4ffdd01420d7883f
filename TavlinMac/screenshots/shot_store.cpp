#include "TavlinMac/screenshots/shot_store.h"

#include <algorithm>
#include <chrono>
#include <limits>
#include <vector>

#include "TavlinMac/screenshots/shot_files.h"
#include "TavlinMac/screenshots/shot_images.h"
#include "base/worker_pool.h"

namespace tavlin {

namespace fs = std::filesystem;

namespace {

// Decoded images kept beyond the ones still to be written: at most two, together at most 256 MiB.
constexpr size_t maxCachedImages = 2;
constexpr int64_t maxCachedImageBytes = 268'435'456;
constexpr int diskThreads = 2;

int64_t estimatedImageBytes(const QImage& image) {
    const int64_t row = std::max<int64_t>(image.bytesPerLine(), 1);
    if (image.height() <= 0) return row;
    if (row > std::numeric_limits<int64_t>::max() / image.height())
        return std::numeric_limits<int64_t>::max();
    return row * image.height();
}

int64_t saturatingAdd(int64_t a, int64_t b) {
    return a > std::numeric_limits<int64_t>::max() - b ? std::numeric_limits<int64_t>::max() : a + b;
}

}  // namespace

ShotStore::ShotStore(fs::path shotsDir, std::shared_ptr<Clock> clock, DiskExecutor diskExecutor)
    : shotsDir_(std::move(shotsDir)), clock_(std::move(clock)), diskExecutor_(std::move(diskExecutor)) {
    if (!clock_) clock_ = Clock::system();
    if (!diskExecutor_) {
        diskPool_ = std::make_unique<WorkerPool>("com.corvane.pro.screencapture.disk", diskThreads);
        diskExecutor_ = [pool = diskPool_.get()](std::function<void()> task) {
            pool->submit(std::move(task));
        };
    }
    // A folder that cannot be made is reported by the writes.
    shot_files::ensureDirectory(shotsDir_);
    shot_files::pruneShotsDirectory(shotsDir_);
}

ShotStore::~ShotStore() {
    const auto pending = state_.withLock([](State& s) { return s.pendingDiskWrites; });
    for (const auto& [id, write] : pending) write->cancel();
    if (diskPool_) {
        diskPool_->dropQueued();
        diskPool_->shutdown();
    }
}

StoredShot ShotStore::makeRecord(std::string_view prefix, std::string_view extension, int64_t width,
                                 int64_t height, int64_t byteCount, int64_t screenIndex) const {
    StoredShot shot;
    shot.id = shot_files::makeShotID(prefix);
    shot.fileURL = shotsDir_ / (shot.id + "." + std::string(extension));
    shot.width = width;
    shot.height = height;
    shot.byteCount = byteCount;
    shot.screenIndex = screenIndex;
    shot.createdAt =
        std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
            std::chrono::duration<double>(clock_->now())));
    return shot;
}

ShotOutcome ShotStore::storeImageData(std::string_view data, std::string_view prefix, int64_t screenIndex,
                                      bool deferWrite) {
    const std::optional<shot_images::ImageHeader> header = shot_images::imageHeader(data);
    if (!header || header->size.width < 1 || header->size.height < 1) return ScreenCaptureError::invalidImage();
    const std::optional<shot_files::ShotFileFormat> format = shot_files::shotFileFormatOfImage(header->format);
    if (!format) {
        // A format the store does not keep becomes a PNG of the decoded picture.
        const QImage image = shot_images::decodeBytes(data);
        if (image.isNull()) return ScreenCaptureError::invalidImage();
        return storeImage(image, prefix, screenIndex, deferWrite);
    }
    const StoredShot shot = makeRecord(prefix, format->extension, header->size.width, header->size.height,
                                       int64_t(data.size()), screenIndex);
    if (deferWrite) {
        std::string bytes(data);
        auto write = std::make_shared<PendingDiskWrite>(
            [this, id = shot.id, bytes, url = shot.fileURL](const PendingDiskWrite::Probe& cancelled) {
                writeDataShotInBackground(id, bytes, url, cancelled);
            });
        insertShot(shot, {},
                   ScreenCaptureService::ShotBytes{std::move(bytes), std::string(format->mimeType)},
                   write);
        submit(write);
        return shot;
    }
    if (auto error = shot_files::ensureDirectory(shotsDir_)) return ScreenCaptureError::captureFailed(*error);
    if (auto error = shot_files::writeAtomically(data, shot.fileURL)) return *error;
    insertShot(shot, {}, std::nullopt, nullptr);
    return shot;
}

ShotOutcome ShotStore::storeImage(const QImage& image, std::string_view prefix, int64_t screenIndex,
                                  bool deferWrite) {
    if (image.isNull()) return ScreenCaptureError::invalidImage();
    StoredShot shot = makeRecord(prefix, "png", image.width(), image.height(), 0, screenIndex);
    if (deferWrite) {
        auto write = std::make_shared<PendingDiskWrite>(
            [this, id = shot.id, image, url = shot.fileURL](const PendingDiskWrite::Probe& cancelled) {
                writeImageShotInBackground(id, image, url, cancelled);
            });
        insertShot(shot, image, std::nullopt, write);
        submit(write);
        return shot;
    }
    if (auto error = shot_files::ensureDirectory(shotsDir_)) return ScreenCaptureError::captureFailed(*error);
    const std::optional<std::string> png = shot_images::encodePNG(image);
    if (!png) return ScreenCaptureError::captureFailed("PNG 编码失败");
    if (shot_files::writeAtomically(*png, shot.fileURL))
        return ScreenCaptureError::captureFailed("PNG 写入失败");
    shot.byteCount = shot_files::fileSize(shot.fileURL);
    insertShot(shot, image, std::nullopt, nullptr);
    return shot;
}

void ShotStore::submit(const std::shared_ptr<PendingDiskWrite>& write) {
    diskExecutor_([write] { write->run(); });
}

void ShotStore::insertShot(const StoredShot& shot, const QImage& image,
                           std::optional<ScreenCaptureService::ShotBytes> bytes,
                           std::shared_ptr<PendingDiskWrite> pending) {
    std::vector<fs::path> evictedFiles;
    std::vector<std::shared_ptr<PendingDiskWrite>> cancelled;
    std::vector<QImage> released;  // freed after the lock
    state_.withLock([&](State& s) {
        s.shots[shot.id] = shot;
        s.order[shot.id] = s.nextOrder++;
        if (!image.isNull()) s.images[shot.id] = image;
        if (bytes) s.rawBytes[shot.id] = std::move(*bytes);
        if (pending) s.pendingDiskWrites[shot.id] = std::move(pending);
        if (s.shots.size() > shot_files::maxStoredShots) {
            std::vector<const StoredShot*> byAge;
            for (const auto& [id, record] : s.shots) byAge.push_back(&record);
            std::sort(byAge.begin(), byAge.end(), [&](const StoredShot* a, const StoredShot* b) {
                if (a->createdAt != b->createdAt) return a->createdAt < b->createdAt;
                return s.order[a->id] < s.order[b->id];
            });
            std::vector<std::string> evicted;
            for (size_t i = 0; i < s.shots.size() - shot_files::maxStoredShots; ++i)
                evicted.push_back(byAge[i]->id);
            for (const std::string& id : evicted) {
                evictedFiles.push_back(s.shots[id].fileURL);
                if (auto it = s.pendingDiskWrites.find(id); it != s.pendingDiskWrites.end()) {
                    it->second->cancel();
                    cancelled.push_back(it->second);
                    s.pendingDiskWrites.erase(it);
                }
                if (auto it = s.images.find(id); it != s.images.end()) {
                    released.push_back(std::move(it->second));
                    s.images.erase(it);
                }
                s.shots.erase(id);
                s.order.erase(id);
                s.rawBytes.erase(id);
                s.unwritten.erase(id);
            }
        }
        trimImageCache(s);
    });
    for (const fs::path& file : evictedFiles) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

void ShotStore::trimImageCache(State& s) {
    struct Candidate {
        std::string id;
        std::chrono::system_clock::time_point createdAt;
        uint64_t order;
        int64_t bytes;
    };
    std::vector<Candidate> candidates;
    int64_t total = 0;
    for (const auto& [id, image] : s.images) {
        const int64_t bytes = estimatedImageBytes(image);
        total = saturatingAdd(total, bytes);
        // An image still to be written, or the only copy of a shot whose write failed, stays.
        if (s.pendingDiskWrites.count(id) || s.unwritten.count(id)) continue;
        const auto shot = s.shots.find(id);
        candidates.push_back(
            {id,
             shot == s.shots.end() ? std::chrono::system_clock::time_point::min() : shot->second.createdAt,
             s.order.count(id) ? s.order[id] : 0, bytes});
    }
    std::sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
        if (a.createdAt != b.createdAt) return a.createdAt < b.createdAt;
        return a.order < b.order;
    });
    size_t remaining = candidates.size();
    for (const Candidate& c : candidates) {
        if (!(remaining > maxCachedImages || total > maxCachedImageBytes)) break;
        s.images.erase(c.id);
        total = std::max<int64_t>(0, total - c.bytes);
        --remaining;
    }
}

void ShotStore::writeImageShotInBackground(const std::string& id, const QImage& image, const fs::path& url,
                                           const PendingDiskWrite::Probe& cancelled) {
    if (cancelled()) return;
    auto stored = [&] { return state_.withLock([&](State& s) { return s.shots.count(id) > 0; }); };
    if (!stored()) {
        state_.withLock([&](State& s) {
            s.pendingDiskWrites.erase(id);
            s.images.erase(id);
        });
        return;
    }
    // The shot stays served from its image; without a file it keeps that image until evicted.
    auto abandon = [&] {
        state_.withLock([&](State& s) {
            s.pendingDiskWrites.erase(id);
            if (s.shots.count(id)) s.unwritten.insert(id);
            trimImageCache(s);
        });
    };
    if (cancelled()) return abandon();
    const std::optional<std::string> png = shot_images::encodePNG(image);
    if (!png || cancelled() || !stored()) return abandon();
    shot_files::ensureDirectory(shotsDir_);
    if (shot_files::writeAtomically(*png, url)) return abandon();
    const bool committed = state_.withLock([&](State& s) {
        s.pendingDiskWrites.erase(id);
        s.images.erase(id);
        auto shot = s.shots.find(id);
        if (cancelled() || shot == s.shots.end()) return false;
        shot->second.byteCount = int64_t(png->size());
        trimImageCache(s);
        return true;
    });
    if (!committed) {
        std::error_code ignored;
        fs::remove(url, ignored);
    }
}

void ShotStore::writeDataShotInBackground(const std::string& id, const std::string& data, const fs::path& url,
                                          const PendingDiskWrite::Probe& cancelled) {
    if (cancelled()) return;
    const bool stored = state_.withLock([&](State& s) {
        if (s.shots.count(id)) return true;
        s.pendingDiskWrites.erase(id);
        s.rawBytes.erase(id);
        return false;
    });
    if (!stored) return;
    shot_files::ensureDirectory(shotsDir_);
    if (cancelled()) return;
    if (shot_files::writeAtomically(data, url)) {
        // The bytes stay, so the shot is still served from memory.
        state_.withLock([&](State& s) { s.pendingDiskWrites.erase(id); });
        return;
    }
    const bool committed = state_.withLock([&](State& s) {
        s.pendingDiskWrites.erase(id);
        s.rawBytes.erase(id);
        return !cancelled() && s.shots.count(id) > 0;
    });
    if (!committed) {
        std::error_code ignored;
        fs::remove(url, ignored);
    }
}

std::optional<ShotStore::Entry> ShotStore::shotEntry(const std::string& id) const {
    return state_.withLock([&](const State& s) -> std::optional<Entry> {
        const auto shot = s.shots.find(id);
        if (shot == s.shots.end()) return std::nullopt;
        Entry entry{shot->second, {}, std::nullopt, nullptr};
        if (auto it = s.images.find(id); it != s.images.end()) entry.image = it->second;
        if (auto it = s.rawBytes.find(id); it != s.rawBytes.end()) entry.bytes = it->second;
        if (auto it = s.pendingDiskWrites.find(id); it != s.pendingDiskWrites.end())
            entry.pending = it->second;
        return entry;
    });
}

std::optional<StoredShot> ShotStore::storedShot(const std::string& id) const {
    return state_.withLock([&](const State& s) -> std::optional<StoredShot> {
        const auto shot = s.shots.find(id);
        if (shot == s.shots.end()) return std::nullopt;
        return shot->second;
    });
}

size_t ShotStore::storedShotCount() const {
    return state_.withLock([](const State& s) { return s.shots.size(); });
}

bool ShotStore::hasPendingDiskWrite(const std::string& id) const {
    return state_.withLock([&](const State& s) { return s.pendingDiskWrites.count(id) > 0; });
}

size_t ShotStore::cachedImageCount() const {
    return state_.withLock([](const State& s) { return s.images.size(); });
}

void ShotStore::flushPendingDiskWrites() {
    const auto pending = state_.withLock([](const State& s) { return s.pendingDiskWrites; });
    for (const auto& [id, write] : pending) write->wait();
    if (diskPool_) diskPool_->waitForSubmitted();
}

}  // namespace tavlin
