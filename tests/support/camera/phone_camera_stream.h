#pragma once

#include <cstdint>

#include "tests/support/camera/camera_record_writer.h"
#include "tests/support/simulated_phone.h"

namespace tavlin::test {

// The phone's side of the camera stream: a connection of the simulated phone upgraded with
// "/api/v2/cam/stream", then records sealed with the phone's session key, one after another.
class PhoneCameraStream {
  public:
    explicit PhoneCameraStream(SimulatedPhone& phone) : phone_(phone) {}

    // A fresh connection to the port and the upgrade; true once the host answered 101.
    bool open(uint16_t port);
    bool send(const CameraRecordFields& fields);

  private:
    SimulatedPhone& phone_;
    uint64_t counter_ = 0;
};

}  // namespace tavlin::test
