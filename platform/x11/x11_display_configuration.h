#pragma once

// Internal to the X11 backends: include only from their sources.

#include <cstdint>
#include <map>

#include "platform/displays.h"
#include "platform/x11/x11_connection.h"

namespace tavlin::x11 {

// A new arrangement of the XRandR monitors, applied under a server grab: monitors of outputs move their
// CRTCs, monitors a client set are set again at their new place; the monitor placed at (0, 0) becomes
// the primary one. The screen grows where the new places need it. It must not outlive the connection.
class DisplayArrangement final : public DisplayConfiguration {
  public:
    explicit DisplayArrangement(Connection& connection);

    int configureOrigin(uint32_t displayID, Point origin) override;
    int commit() override;

  private:
    int apply();
    Connection& connection_;
    std::map<uint32_t, Point> origins_;
};

}  // namespace tavlin::x11
