#include "tests/support/camera/h264_test_encoder.h"

#include <algorithm>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
}

namespace tavlin::test {

Yuv420Picture testPattern(int width, int height, int index) {
    // Eight bars of distinct colours (Y, Cb, Cr), then a diagonal ramp in luma that shifts per frame.
    static constexpr uint8_t bars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                           {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
    Yuv420Picture picture{width, height, {}, {}, {}};
    picture.y.resize(size_t(width) * size_t(height));
    picture.u.resize(size_t(width / 2) * size_t(height / 2));
    picture.v.resize(picture.u.size());
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            const auto& bar = bars[column * 8 / width];
            const bool ramp = row >= height * 3 / 4;
            picture.y[size_t(row) * size_t(width) + size_t(column)] =
                ramp ? uint8_t(16 + (column + row + index * 4) % 220) : bar[0];
        }
    for (int row = 0; row < height / 2; ++row)
        for (int column = 0; column < width / 2; ++column) {
            const auto& bar = bars[column * 2 * 8 / width];
            const bool ramp = row * 2 >= height * 3 / 4;
            picture.u[size_t(row) * size_t(width / 2) + size_t(column)] = ramp ? 128 : bar[1];
            picture.v[size_t(row) * size_t(width / 2) + size_t(column)] = ramp ? 128 : bar[2];
        }
    return picture;
}

std::vector<std::vector<uint8_t>> splitAnnexB(const uint8_t* data, size_t size) {
    std::vector<std::vector<uint8_t>> units;
    auto startCodeAt = [&](size_t at) {
        return at + 3 <= size && data[at] == 0 && data[at + 1] == 0 && data[at + 2] == 1;
    };
    size_t at = 0;
    while (at < size && !startCodeAt(at)) ++at;
    while (at < size) {
        const size_t begin = at + 3;
        size_t end = begin;
        while (end < size && !startCodeAt(end)) ++end;
        size_t last = end;
        // A four-byte start code leaves one zero behind the unit before it.
        while (last > begin && end < size && data[last - 1] == 0) --last;
        if (last > begin) units.emplace_back(data + begin, data + last);
        at = end;
    }
    return units;
}

struct H264TestEncoder::Impl {
    AVCodecContext* context = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    int64_t nextPts = 0;
    ~Impl() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&context);
    }
};

H264TestEncoder::H264TestEncoder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
H264TestEncoder::~H264TestEncoder() = default;

std::unique_ptr<H264TestEncoder> H264TestEncoder::make(int width, int height, int fps, int keyInterval) {
    av_log_set_level(AV_LOG_ERROR);
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_H264);
    if (!codec) return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->context = avcodec_alloc_context3(codec);
    impl->frame = av_frame_alloc();
    impl->packet = av_packet_alloc();
    if (!impl->context || !impl->frame || !impl->packet) return nullptr;
    auto* context = impl->context;
    context->width = width;
    context->height = height;
    context->time_base = AVRational{1, fps};
    context->framerate = AVRational{fps, 1};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->gop_size = keyInterval;
    context->max_b_frames = 0;
    context->thread_count = 1;
    av_opt_set(context->priv_data, "preset", "ultrafast", 0);
    av_opt_set(context->priv_data, "tune", "zerolatency", 0);
    av_opt_set(context->priv_data, "crf", "16", 0);
    if (avcodec_open2(context, codec, nullptr) < 0) return nullptr;
    impl->frame->width = width;
    impl->frame->height = height;
    impl->frame->format = AV_PIX_FMT_YUV420P;
    if (av_frame_get_buffer(impl->frame, 0) < 0) return nullptr;
    return std::unique_ptr<H264TestEncoder>(new H264TestEncoder(std::move(impl)));
}

std::optional<H264Sample> H264TestEncoder::encode(const Yuv420Picture& picture) {
    auto* frame = impl_->frame;
    if (picture.width != frame->width || picture.height != frame->height) return std::nullopt;
    if (av_frame_make_writable(frame) < 0) return std::nullopt;
    const std::vector<uint8_t>* planes[3] = {&picture.y, &picture.u, &picture.v};
    for (int plane = 0; plane < 3; ++plane) {
        const int width = plane == 0 ? picture.width : picture.width / 2;
        const int height = plane == 0 ? picture.height : picture.height / 2;
        for (int row = 0; row < height; ++row)
            std::memcpy(frame->data[plane] + size_t(row) * size_t(frame->linesize[plane]),
                        planes[plane]->data() + size_t(row) * size_t(width), size_t(width));
    }
    frame->pts = impl_->nextPts++;
    if (avcodec_send_frame(impl_->context, frame) < 0) return std::nullopt;
    if (avcodec_receive_packet(impl_->context, impl_->packet) < 0) return std::nullopt;
    H264Sample sample;
    sample.keyFrame = (impl_->packet->flags & AV_PKT_FLAG_KEY) != 0;
    for (auto& unit : splitAnnexB(impl_->packet->data, size_t(impl_->packet->size))) {
        const int type = unit[0] & 0x1F;
        if (type == 7) {
            sample.sps = std::move(unit);
        } else if (type == 8) {
            sample.pps = std::move(unit);
        } else if (type != 9) {  // access unit delimiters are left out, as the phone does
            const uint32_t length = uint32_t(unit.size());
            for (int shift = 24; shift >= 0; shift -= 8)
                sample.accessUnit.push_back(uint8_t(length >> shift));
            sample.accessUnit.insert(sample.accessUnit.end(), unit.begin(), unit.end());
        }
    }
    av_packet_unref(impl_->packet);
    return sample;
}

}  // namespace tavlin::test
