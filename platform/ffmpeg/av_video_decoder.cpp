#include "platform/ffmpeg/av_video_decoder.h"

#include <atomic>
#include <climits>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

namespace tavlin::platform {

namespace {

constexpr uint8_t nalTypeSps = 7;
constexpr uint8_t nalTypePps = 8;

// A damaged stream makes libavcodec print a line per slice; the caller reports failures itself,
// rate-limited.
void quietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_FATAL); });
}

class AvH264Session final : public VideoDecoderSession {
  public:
    AvH264Session(AVCodecContext* context, AVPacket* packet, AVFrame* frame)
        : context_(context), packet_(packet), frame_(frame) {}

    ~AvH264Session() override {
        sws_freeContext(scaler_);
        av_frame_free(&frame_);
        av_packet_free(&packet_);
        avcodec_free_context(&context_);
    }

    Result decode(std::span<const uint8_t> accessUnit, PixelBufferPool& pool) override {
        if (invalid_.load(std::memory_order_acquire))
            return {nullptr, VideoDecoderFailure::sessionCreate, AVERROR(EINVAL)};
        if (accessUnit.empty() || accessUnit.size() > size_t(INT_MAX - AV_INPUT_BUFFER_PADDING_SIZE))
            return {nullptr, VideoDecoderFailure::decodeStatus, AVERROR_INVALIDDATA};
        std::lock_guard lock(mutex_);
        // libavcodec reads a little past the end of a packet; the padding must be zero.
        input_.assign(accessUnit.begin(), accessUnit.end());
        input_.resize(accessUnit.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        packet_->data = input_.data();
        packet_->size = int(accessUnit.size());
        int status = avcodec_send_packet(context_, packet_);
        av_packet_unref(packet_);
        if (status < 0) return {nullptr, VideoDecoderFailure::decodeStatus, status};
        status = avcodec_receive_frame(context_, frame_);
        if (status < 0) return {nullptr, VideoDecoderFailure::noPicture, status};
        Result result = convert(pool);
        av_frame_unref(frame_);
        return result;
    }

    void invalidate() override { invalid_.store(true, std::memory_order_release); }

  private:
    Result convert(PixelBufferPool& pool) {
        auto buffer = pool.makeBuffer();
        if (!buffer || buffer->empty() || frame_->width <= 0 || frame_->height <= 0)
            return {nullptr, VideoDecoderFailure::outputFormat, AVERROR(EINVAL)};
        scaler_ = sws_getCachedContext(scaler_, frame_->width, frame_->height, AVPixelFormat(frame_->format),
                                       buffer->width(), buffer->height(), AV_PIX_FMT_NV12, SWS_BILINEAR,
                                       nullptr, nullptr, nullptr);
        if (!scaler_) return {nullptr, VideoDecoderFailure::outputFormat, AVERROR(EINVAL)};
        uint8_t* const target[4] = {buffer->plane(0), buffer->plane(1), nullptr, nullptr};
        const int targetStrides[4] = {buffer->bytesPerRow(0), buffer->bytesPerRow(1), 0, 0};
        const int rows =
            sws_scale(scaler_, frame_->data, frame_->linesize, 0, frame_->height, target, targetStrides);
        if (rows <= 0) return {nullptr, VideoDecoderFailure::outputFormat, rows < 0 ? rows : AVERROR(EINVAL)};
        return {std::move(buffer), VideoDecoderFailure::none, 0};
    }

    std::atomic<bool> invalid_{false};
    std::mutex mutex_;
    AVCodecContext* context_;
    AVPacket* packet_;
    AVFrame* frame_;
    SwsContext* scaler_ = nullptr;
    std::vector<uint8_t> input_;
};

}  // namespace

std::vector<uint8_t> avcDecoderConfiguration(std::span<const uint8_t> sps, std::span<const uint8_t> pps) {
    // The SPS carries profile, compatibility and level in its bytes 1 to 3.
    if (sps.size() < 4 || pps.empty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) return {};
    if ((sps[0] & 0x1F) != nalTypeSps || (pps[0] & 0x1F) != nalTypePps) return {};
    std::vector<uint8_t> record;
    record.reserve(11 + sps.size() + pps.size());
    record.push_back(1);  // configuration version
    record.push_back(sps[1]);
    record.push_back(sps[2]);
    record.push_back(sps[3]);
    record.push_back(0xFF);  // six reserved bits, NAL length size 4 (minus one = 3)
    record.push_back(0xE1);  // three reserved bits, one SPS
    record.push_back(uint8_t(sps.size() >> 8));
    record.push_back(uint8_t(sps.size()));
    record.insert(record.end(), sps.begin(), sps.end());
    record.push_back(1);  // one PPS
    record.push_back(uint8_t(pps.size() >> 8));
    record.push_back(uint8_t(pps.size()));
    record.insert(record.end(), pps.begin(), pps.end());
    return record;
}

VideoDecoder::Made AvVideoDecoder::makeH264Session(std::span<const uint8_t> sps, std::span<const uint8_t> pps,
                                                   int64_t maxPixels) {
    quietLibraryLog();
    const auto configuration = avcDecoderConfiguration(sps, pps);
    if (configuration.empty()) return {nullptr, VideoDecoderFailure::formatDescription, AVERROR_INVALIDDATA};
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) return {nullptr, VideoDecoderFailure::sessionCreate, AVERROR_DECODER_NOT_FOUND};
    AVCodecContext* context = avcodec_alloc_context3(codec);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    auto fail = [&](int status) {
        av_frame_free(&frame);
        av_packet_free(&packet);
        avcodec_free_context(&context);
        return Made{nullptr, VideoDecoderFailure::sessionCreate, status};
    };
    if (!context || !packet || !frame) return fail(AVERROR(ENOMEM));
    context->extradata =
        static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
    if (!context->extradata) return fail(AVERROR(ENOMEM));
    std::copy(configuration.begin(), configuration.end(), context->extradata);
    context->extradata_size = int(configuration.size());
    // One picture out for every access unit in, on the calling thread: no frame threads, no delay
    // for reordering (the phone sends no B-frames).
    context->thread_count = 1;
    context->flags |= AV_CODEC_FLAG_LOW_DELAY;
    // Checked before any picture or reference frame is allocated, for in-band parameter sets too.
    if (maxPixels <= 0) return fail(AVERROR(EINVAL));
    context->max_pixels = maxPixels;
    const int status = avcodec_open2(context, codec, nullptr);
    if (status < 0) return fail(status);
    return {std::make_shared<AvH264Session>(context, packet, frame), VideoDecoderFailure::none, 0};
}

}  // namespace tavlin::platform
