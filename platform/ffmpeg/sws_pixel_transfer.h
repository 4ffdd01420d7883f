#pragma once

#include "platform/pixel_transfer.h"

namespace tavlin::platform {

// Letterbox scaling of NV12 pictures on libswscale with area averaging.
class SwsPixelTransfer final : public PixelTransfer {
  public:
    std::shared_ptr<PixelTransferSession> makeLetterboxSession() override;
};

// Where a picture of `from` size lands inside `to` when fitted with its aspect ratio kept: even
// offsets and sizes, so the chroma plane lines up.
struct LetterboxRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
LetterboxRect letterboxRect(int fromWidth, int fromHeight, int toWidth, int toHeight);

// Paints what lies outside `picture` black in both planes.
void fillLetterboxBars(PixelBuffer& to, const LetterboxRect& picture);

}  // namespace tavlin::platform
