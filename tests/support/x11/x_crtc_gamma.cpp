#include "tests/support/x11/x_crtc_gamma.h"

#include <algorithm>
#include <memory>

#include "platform/x11/x11_connection.h"

#include <X11/extensions/Xrandr.h>

namespace tavlin {

namespace {

// A connection for one check; Xlib is made ready for threads first, as the backends need.
struct Handle {
    std::unique_ptr<x11::Connection> connection = x11::Connection::open("test gamma");
    explicit operator bool() const { return connection != nullptr; }
    ::Display* get() const { return connection->display(); }
};

Handle open() {
    return {};
}

}  // namespace

std::vector<uint32_t> XCrtcGamma::activeCrtcs() {
    std::vector<uint32_t> crtcs;
    auto display = open();
    if (!display) return crtcs;
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get()));
    for (int i = 0; resources && i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(display.get(), resources, resources->crtcs[i]);
        if (info && info->mode != 0) crtcs.push_back(static_cast<uint32_t>(resources->crtcs[i]));
        if (info) XRRFreeCrtcInfo(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    return crtcs;
}

std::optional<GammaRamp> XCrtcGamma::read(uint32_t crtc) {
    auto display = open();
    if (!display) return std::nullopt;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(display.get(), crtc);
    if (!gamma) return std::nullopt;
    GammaRamp ramp{{gamma->red, gamma->red + gamma->size},
                   {gamma->green, gamma->green + gamma->size},
                   {gamma->blue, gamma->blue + gamma->size}};
    XRRFreeGamma(gamma);
    return ramp;
}

void XCrtcGamma::write(uint32_t crtc, const GammaRamp& ramp) {
    auto display = open();
    if (!display) return;
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(ramp.size()));
    std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
    std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
    std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
    XRRSetCrtcGamma(display.get(), crtc, gamma);
    XRRFreeGamma(gamma);
    XSync(display.get(), False);
}

int XCrtcGamma::size(uint32_t crtc) {
    auto display = open();
    return display ? XRRGetCrtcGammaSize(display.get(), crtc) : 0;
}

}  // namespace tavlin
