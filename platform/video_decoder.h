#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "platform/pixel_buffer.h"

namespace tavlin::platform {

// The step at which making a decoder or decoding a picture stopped. The caller turns each into its
// own diagnostic; `status` carries the library's code.
enum class VideoDecoderFailure {
    none,
    // The parameter sets do not form a usable decoder configuration.
    formatDescription,
    // The decoder could not be made or opened with that configuration.
    sessionCreate,
    // The decoder refused the access unit.
    decodeStatus,
    // The access unit gave no picture.
    noPicture,
    // The picture could not be converted into the buffer.
    outputFormat,
};

// One H.264 decoder bound to the parameter sets it was made from. Decoding is synchronous: one
// access unit in, at most one picture out, nothing kept back for reordering.
class VideoDecoderSession {
  public:
    struct Result {
        PixelBufferRef frame;
        VideoDecoderFailure failure = VideoDecoderFailure::none;
        int status = 0;
    };

    virtual ~VideoDecoderSession() = default;
    // `accessUnit` holds NAL units each preceded by its length as a 4-byte big-endian number. The
    // picture is scaled to the pool's size and written as NV12 straight into one of its buffers.
    virtual Result decode(std::span<const uint8_t> accessUnit, PixelBufferPool& pool) = 0;
    // Every later decode fails with `sessionCreate`.
    virtual void invalidate() = 0;
};

class VideoDecoder {
  public:
    struct Made {
        std::shared_ptr<VideoDecoderSession> session;
        VideoDecoderFailure failure = VideoDecoderFailure::none;
        int status = 0;
    };

    virtual ~VideoDecoder() = default;
    // A decoder for the stream that `sps` and `pps` (single NAL units without start code or length)
    // describe, with 4-byte NAL lengths in the access units. It refuses pictures of more than
    // `maxPixels` pixels, whatever parameter sets arrive later, so it never holds larger ones.
    virtual Made makeH264Session(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                 int64_t maxPixels) = 0;
};

}  // namespace tavlin::platform
