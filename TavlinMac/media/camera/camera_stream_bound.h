#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "TavlinMac/media/camera/camera_stream_records.h"

namespace tavlin {

// What a camera stream may ask of the program: the one place that decides it. A picture fits when
// neither side exceeds 3840 and it has at most 3840 x 2160 pixels, so a portrait stream fits too
// (the camera letterboxes it). Everything that sizes memory by the phone's numbers (the frame pool,
// the decoder's pictures and reference frames) stays within this.
namespace CameraStreamBound {

inline constexpr int64_t maximumSide = 3840;
inline constexpr int64_t maximumPixels = 3840 * 2160;
// libavcodec measures a picture with its width rounded up to its row alignment (at most 64), so a
// 2160 x 3840 portrait picture counts as 2176 x 3840 there; the decoder's limit leaves that room and
// no more.
inline constexpr int64_t decoderMaxPixels = maximumPixels + 64 * maximumSide;

struct PictureSize {
    int64_t width = 0;
    int64_t height = 0;
};

bool fits(int64_t width, int64_t height);

// The size of the pictures an H.264 sequence parameter set describes (whole macroblocks, both
// fields of an interlaced frame); none when the set cannot be read that far.
std::optional<PictureSize> sequencePictureSize(std::span<const uint8_t> sps);

// Calls `visit` with each NAL unit of a length-prefixed (4-byte big-endian) access unit, in order,
// until it answers false or a length runs past the end (the decoder refuses the whole unit there).
template <class Visit>
void forEachNalUnit(std::span<const uint8_t> unit, Visit&& visit) {
    for (size_t at = 0; unit.size() - at >= 4;) {
        const size_t length = (size_t(unit[at]) << 24) | (size_t(unit[at + 1]) << 16) |
                              (size_t(unit[at + 2]) << 8) | size_t(unit[at + 3]);
        at += 4;
        if (length > unit.size() - at) return;
        if (!visit(unit.subspan(at, length))) return;
        at += length;
    }
}

// Why the record must not reach the decoder: its declared size, its SPS or an SPS inside its access
// unit asks for more than the bound, or an SPS whose size cannot be read. None when it fits.
std::optional<std::string> refusal(const CameraStreamRecords::Record& record);

}  // namespace CameraStreamBound

}  // namespace tavlin
