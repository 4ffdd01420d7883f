#include "camera-extension/cam_ext_config.h"

namespace tavlin::CamExtConfig {

std::vector<camhost::StreamFormat> streamFormats() {
    std::vector<camhost::StreamFormat> list;
    for (const auto& spec : formats) {
        camhost::StreamFormat format;
        format.description = {camhost::pixelFormat420v, spec.width, spec.height};
        format.maxFrameDuration = camhost::MediaTime::make(1, 15);
        format.minFrameDuration = camhost::MediaTime::make(1, maxFrameRate);
        list.push_back(format);
    }
    return list;
}

}  // namespace tavlin::CamExtConfig
