#include "platform/ffmpeg/swr_resampler.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cmath>

namespace tavlin {

namespace {

class SwrResampler final : public Resampler {
  public:
    SwrResampler(SwrContext* context, double rate, size_t maxFrames) : context_(context), rate_(rate) {
        reserve(maxFrames);
    }
    ~SwrResampler() override { swr_free(&context_); }

    double inputRate() const override { return rate_; }

    bool convert(const float* left, const float* right, size_t frames, std::vector<float>& out) override {
        if (frames == 0) return true;
        reserve(frames);
        const uint8_t* in[2] = {reinterpret_cast<const uint8_t*>(left), reinterpret_cast<const uint8_t*>(right)};
        uint8_t* planes[2] = {reinterpret_cast<uint8_t*>(outLeft_.data()),
                              reinterpret_cast<uint8_t*>(outRight_.data())};
        const int made = swr_convert(context_, planes, int(outLeft_.size()), in, int(frames));
        if (made < 0) return false;
        for (int i = 0; i < made; ++i) {
            out.push_back(outLeft_[size_t(i)]);
            out.push_back(outRight_[size_t(i)]);
        }
        return true;
    }

  private:
    void reserve(size_t frames) {
        const size_t capacity = size_t(std::ceil(48000.0 / rate_ * double(frames))) + 256;
        if (outLeft_.size() >= capacity) return;
        outLeft_.resize(capacity);
        outRight_.resize(capacity);
    }

    SwrContext* context_;
    double rate_;
    std::vector<float> outLeft_;
    std::vector<float> outRight_;
};

}  // namespace

std::unique_ptr<Resampler> makeSwrResampler(double inputRate, size_t maxFrames) {
    if (!(inputRate >= 8000 && inputRate <= 384000)) return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* context = nullptr;
    if (swr_alloc_set_opts2(&context, &stereo, AV_SAMPLE_FMT_FLTP, 48000, &stereo, AV_SAMPLE_FMT_FLTP,
                            int(std::lround(inputRate)), 0, nullptr) < 0 ||
        !context)
        return nullptr;
    // High quality: a longer filter and the windowed-sinc defaults beyond it.
    av_opt_set_int(context, "filter_size", 64, 0);
    av_opt_set_int(context, "phase_shift", 10, 0);
    if (swr_init(context) < 0) {
        swr_free(&context);
        return nullptr;
    }
    return std::make_unique<SwrResampler>(context, inputRate, maxFrames);
}

}  // namespace tavlin
