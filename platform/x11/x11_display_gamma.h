#pragma once

#include <memory>

#include "platform/display_gamma.h"

namespace tavlin {

// The CRTC gamma ramps of XRandR. A display is an XRandR monitor (the ids of `X11Displays`); its
// connectors are the monitor's outputs and a table is the CRTC that drives one.
class X11DisplayGamma final : public DisplayGamma {
  public:
    X11DisplayGamma();
    ~X11DisplayGamma() override;
    X11DisplayGamma(const X11DisplayGamma&) = delete;
    X11DisplayGamma& operator=(const X11DisplayGamma&) = delete;

    bool available() const override;
    std::vector<DisplayOutput> outputs(uint32_t displayID) override;
    std::optional<GammaRamp> ramp(uint32_t table) override;
    bool setRamp(uint32_t table, const GammaRamp& ramp) override;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tavlin
