#include "tests/support/camera/phone_camera_stream.h"

namespace tavlin::test {

bool PhoneCameraStream::open(uint16_t port) {
    if (!phone_.connect(port)) return false;
    if (!phone_.send(phone_.buildRequest("POST", "/api/v2/cam/stream"))) return false;
    const auto answer = phone_.readResponse();
    return answer && answer->status == 101;
}

bool PhoneCameraStream::send(const CameraRecordFields& fields) {
    const auto record = sealCameraRecord(phone_.sessionKey(), counter_++, cameraRecordPlaintext(fields));
    return phone_.send(std::string_view(reinterpret_cast<const char*>(record.data()), record.size()));
}

}  // namespace tavlin::test
