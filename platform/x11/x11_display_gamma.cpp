#include "platform/x11/x11_display_gamma.h"

#include <algorithm>

#include "base/logger.h"
#include "platform/x11/x11_connection.h"

#include <X11/extensions/Xrandr.h>

namespace tavlin {

namespace {

std::optional<GammaRamp> readRamp(::Display* display, RRCrtc crtc) {
    const int size = XRRGetCrtcGammaSize(display, crtc);
    if (size <= 0) return std::nullopt;
    XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, crtc);
    if (!gamma) return std::nullopt;
    std::optional<GammaRamp> ramp;
    if (gamma->size == size) {
        ramp.emplace();
        ramp->red.assign(gamma->red, gamma->red + size);
        ramp->green.assign(gamma->green, gamma->green + size);
        ramp->blue.assign(gamma->blue, gamma->blue + size);
    }
    XRRFreeGamma(gamma);
    return ramp;
}

}  // namespace

struct X11DisplayGamma::Impl {
    std::unique_ptr<x11::Connection> connection;
};

X11DisplayGamma::X11DisplayGamma() : impl_(std::make_unique<Impl>()) {
    auto connection = x11::Connection::open("gamma");
    if (!connection) return;
    {
        std::lock_guard lock(connection->mutex());
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        // Monitors need 1.5; CRTC gamma came with 1.2.
        const bool haveRandR = XRRQueryExtension(connection->display(), &eventBase, &errorBase) &&
                               XRRQueryVersion(connection->display(), &major, &minor) &&
                               (major > 1 || (major == 1 && minor >= 5));
        if (!haveRandR) {
            logFor("platform").notice("gamma: no XRandR 1.5; displays cannot be dimmed");
            return;
        }
    }
    impl_->connection = std::move(connection);
}

X11DisplayGamma::~X11DisplayGamma() = default;

bool X11DisplayGamma::available() const {
    return impl_->connection != nullptr;
}

std::vector<DisplayOutput> X11DisplayGamma::outputs(uint32_t displayID) {
    std::vector<DisplayOutput> result;
    if (!impl_->connection || displayID == 0) return result;
    x11::Connection& connection = *impl_->connection;
    std::lock_guard lock(connection.mutex());
    ::Display* display = connection.display();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, connection.root(), True, &count);
    const XRRMonitorInfo* monitor = nullptr;
    for (int i = 0; i < count; ++i) {
        if (static_cast<uint32_t>(monitors[i].name) == displayID) monitor = &monitors[i];
    }
    XRRScreenResources* resources =
        monitor && monitor->noutput > 0 ? XRRGetScreenResourcesCurrent(display, connection.root()) : nullptr;
    for (int i = 0; resources && i < monitor->noutput; ++i) {
        XRROutputInfo* info = XRRGetOutputInfo(display, resources, monitor->outputs[i]);
        if (!info) continue;
        result.push_back({std::string(info->name, static_cast<size_t>(std::max(info->nameLen, 0))),
                          static_cast<uint32_t>(info->crtc)});
        XRRFreeOutputInfo(info);
    }
    if (resources) XRRFreeScreenResources(resources);
    if (monitors) XRRFreeMonitors(monitors);
    return result;
}

std::optional<GammaRamp> X11DisplayGamma::ramp(uint32_t table) {
    if (!impl_->connection || table == 0) return std::nullopt;
    std::lock_guard lock(impl_->connection->mutex());
    return readRamp(impl_->connection->display(), table);
}

bool X11DisplayGamma::setRamp(uint32_t table, const GammaRamp& ramp) {
    if (!impl_->connection || table == 0) return false;
    const size_t size = ramp.size();
    if (size == 0 || ramp.green.size() != size || ramp.blue.size() != size) return false;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    if (XRRGetCrtcGammaSize(display, table) != static_cast<int>(size)) return false;
    XRRCrtcGamma* gamma = XRRAllocGamma(static_cast<int>(size));
    if (!gamma) return false;
    std::copy(ramp.red.begin(), ramp.red.end(), gamma->red);
    std::copy(ramp.green.begin(), ramp.green.end(), gamma->green);
    std::copy(ramp.blue.begin(), ramp.blue.end(), gamma->blue);
    XRRSetCrtcGamma(display, table, gamma);
    XRRFreeGamma(gamma);
    // A refused request only reaches the process's error handler; reading the table back tells.
    return readRamp(display, table) == ramp;
}

}  // namespace tavlin
