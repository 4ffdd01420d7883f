#pragma once

#include <QImage>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "TavlinMac/screenshots/pending_disk_write.h"
#include "TavlinMac/transport/server/services/screen_capture_service.h"
#include "base/clock.h"
#include "base/guarded.h"

namespace tavlin {

class WorkerPool;

// The shots the phone took: at most 12 records, each with its file in the shots folder. A shot whose
// file is still being written in the background is served from its image or bytes in memory. A shot
// whose background write failed keeps them (it has no file) until it is evicted.
class ShotStore {
  public:
    using DiskExecutor = std::function<void(std::function<void()>)>;

    struct Entry {
        StoredShot shot;
        QImage image;  // null when none is cached
        std::optional<ScreenCaptureService::ShotBytes> bytes;
        std::shared_ptr<PendingDiskWrite> pending;
    };

    // Creates the folder (0700) and prunes it. Background writes go to `diskExecutor`, or to a small
    // pool of the store's own when it is empty.
    ShotStore(std::filesystem::path shotsDir, std::shared_ptr<Clock> clock, DiskExecutor diskExecutor = {});
    // Cancels the pending writes and waits for the ones under way.
    ~ShotStore();
    ShotStore(const ShotStore&) = delete;
    ShotStore& operator=(const ShotStore&) = delete;

    const std::filesystem::path& shotsDir() const { return shotsDir_; }

    // Encoded bytes as a new shot, in their own format when it is one of shot_files::shotFileFormats,
    // else decoded and kept as PNG; invalidImage when they are no image.
    ShotOutcome storeImageData(std::string_view data, std::string_view prefix, int64_t screenIndex,
                               bool deferWrite);
    // A picture as a new PNG shot. With a deferred write this never fails.
    ShotOutcome storeImage(const QImage& image, std::string_view prefix, int64_t screenIndex,
                           bool deferWrite);

    std::optional<Entry> shotEntry(const std::string& id) const;
    std::optional<StoredShot> storedShot(const std::string& id) const;
    size_t storedShotCount() const;
    bool hasPendingDiskWrite(const std::string& id) const;
    size_t cachedImageCount() const;

    // Returns once every background write registered before the call has finished.
    void flushPendingDiskWrites();

  private:
    struct State {
        std::map<std::string, StoredShot> shots;
        std::map<std::string, uint64_t> order;  // insertion order, for shots made at the same moment
        std::map<std::string, QImage> images;
        std::map<std::string, ScreenCaptureService::ShotBytes> rawBytes;
        std::map<std::string, std::shared_ptr<PendingDiskWrite>> pendingDiskWrites;
        std::set<std::string> unwritten;  // image shots whose background write failed
        uint64_t nextOrder = 0;
    };

    StoredShot makeRecord(std::string_view prefix, std::string_view extension, int64_t width, int64_t height,
                          int64_t byteCount, int64_t screenIndex) const;
    void insertShot(const StoredShot& shot, const QImage& image,
                    std::optional<ScreenCaptureService::ShotBytes> bytes,
                    std::shared_ptr<PendingDiskWrite> pending);
    void submit(const std::shared_ptr<PendingDiskWrite>& write);
    static void trimImageCache(State& state);
    void writeImageShotInBackground(const std::string& id, const QImage& image,
                                    const std::filesystem::path& url,
                                    const PendingDiskWrite::Probe& cancelled);
    void writeDataShotInBackground(const std::string& id, const std::string& data,
                                   const std::filesystem::path& url,
                                   const PendingDiskWrite::Probe& cancelled);

    std::filesystem::path shotsDir_;
    std::shared_ptr<Clock> clock_;
    Guarded<State> state_;
    DiskExecutor diskExecutor_;
    std::unique_ptr<WorkerPool> diskPool_;  // when no executor was given
};

}  // namespace tavlin
