#pragma once

#include <QImage>
#include <optional>
#include <string>

namespace tavlin {

// Renders a text (the pairing link) as a sharp QR code and keeps the last image: asked again for the
// same text at the same size it returns the very same image. Medium error correction, 8-bit data,
// a white border of one module, every module an exact square of pixels. Main thread.
class QRCache {
  public:
    static QRCache& shared();

    // The code for `payload` at most `pixelSize` pixels wide, or a null image for an empty payload,
    // a size below 1 or a text too long for a code; a failure keeps the entry there is.
    QImage image(const std::string& payload, int pixelSize);

    // The whole-number factor by which a code `codeSide` pixels wide is scaled for `pixelSize`:
    // the largest that stays within it, at least 1.
    static int scaleFactor(int codeSide, int pixelSize);

  private:
    std::optional<std::string> cachedPayload_;
    int cachedPixelSize_ = 0;
    QImage cachedImage_;
};

}  // namespace tavlin
