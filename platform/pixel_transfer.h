#pragma once

#include <memory>

#include "platform/pixel_buffer.h"

namespace tavlin::platform {

// A scaler bound to the sizes it meets; it keeps its conversion state between frames.
class PixelTransferSession {
  public:
    virtual ~PixelTransferSession() = default;
    // Fits the whole of `from` into `to` with its aspect ratio kept and centred; the rest of `to`
    // becomes black bars. Down-scaling averages the covered area. False when it could not (an
    // invalidated session, empty buffers, a scaler that cannot be made); `to` is then undefined.
    virtual bool transfer(const PixelBuffer& from, PixelBuffer& to) = 0;
    // Every later transfer fails; one running now finishes.
    virtual void invalidate() = 0;
};

class PixelTransfer {
  public:
    virtual ~PixelTransfer() = default;
    // Nothing when no scaler is available.
    virtual std::shared_ptr<PixelTransferSession> makeLetterboxSession() = 0;
};

}  // namespace tavlin::platform
