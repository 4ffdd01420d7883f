#include "platform/x11/x11_display_configuration.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <vector>

#include <X11/Xproto.h>
#include <X11/extensions/Xrandr.h>

namespace tavlin::x11 {

namespace {

// Where one monitor is and goes, in root coordinates.
struct Placement {
    const XRRMonitorInfo* monitor;
    int x;
    int y;
};

}  // namespace

DisplayArrangement::DisplayArrangement(Connection& connection) : connection_(connection) {}

int DisplayArrangement::configureOrigin(uint32_t displayID, Point origin) {
    if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || std::fabs(origin.x) > 32767 ||
        std::fabs(origin.y) > 32767)
        return BadValue;
    origins_[displayID] = origin;
    return 0;
}

int DisplayArrangement::commit() {
    std::lock_guard lock(connection_.mutex());
    ::Display* display = connection_.display();
    ErrorTrap trap;
    // Nobody sees the monitors half moved.
    XGrabServer(display);
    const int code = apply();
    XUngrabServer(display);
    XSync(display, False);
    return code != 0 ? code : trap.firstError();
}

int DisplayArrangement::apply() {
    ::Display* display = connection_.display();
    const ::Window root = connection_.root();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    if (!monitors || count == 0) {
        if (monitors) XRRFreeMonitors(monitors);
        return BadMatch;
    }
    for (const auto& [id, origin] : origins_) {
        const bool known = std::any_of(monitors, monitors + count,
                                       [id = id](const XRRMonitorInfo& m) { return uint32_t(m.name) == id; });
        if (!known) {
            XRRFreeMonitors(monitors);
            return BadValue;
        }
    }

    // Global points start at the primary monitor (the first one without a primary).
    const XRRMonitorInfo* primary = &monitors[0];
    for (int i = 0; i < count; ++i)
        if (monitors[i].primary) primary = &monitors[i];
    std::vector<Placement> placements;
    std::optional<uint32_t> newMain;
    for (int i = 0; i < count; ++i) {
        const XRRMonitorInfo& m = monitors[i];
        const auto wanted = origins_.find(uint32_t(m.name));
        Placement p{&m, m.x - primary->x, m.y - primary->y};
        if (wanted != origins_.end()) {
            p.x = int(std::lround(wanted->second.x));
            p.y = int(std::lround(wanted->second.y));
            if (p.x == 0 && p.y == 0 && !newMain) newMain = uint32_t(m.name);
        }
        placements.push_back(p);
    }
    // The root window has no negative coordinates: the whole arrangement shifts into it.
    int minX = placements.front().x, minY = placements.front().y, maxX = 0, maxY = 0;
    for (const Placement& p : placements) {
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
    }
    for (Placement& p : placements) {
        p.x -= minX;
        p.y -= minY;
        maxX = std::max(maxX, p.x + p.monitor->width);
        maxY = std::max(maxY, p.y + p.monitor->height);
    }

    const int screen = DefaultScreen(display);
    const int width = DisplayWidth(display, screen), height = DisplayHeight(display, screen);
    if (maxX > width || maxY > height) {
        const int newWidth = std::max(maxX, width), newHeight = std::max(maxY, height);
        const int mmWidth = DisplayWidthMM(display, screen) * newWidth / std::max(width, 1);
        const int mmHeight = DisplayHeightMM(display, screen) * newHeight / std::max(height, 1);
        XRRSetScreenSize(display, root, newWidth, newHeight, mmWidth, mmHeight);
    }

    int code = 0;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    std::set<RRCrtc> moved;
    for (const Placement& p : placements) {
        const XRRMonitorInfo& m = *p.monitor;
        const bool isMain = newMain && uint32_t(m.name) == *newMain;
        if (!m.automatic) {
            // A monitor a client set: set again in its new place, primary or not. The server refuses a
            // monitor whose name it already has, so the old one goes first.
            XRRMonitorInfo* again = XRRAllocateMonitor(display, m.noutput);
            again->name = m.name;
            again->primary = isMain ? True : False;
            again->x = p.x;
            again->y = p.y;
            again->width = m.width;
            again->height = m.height;
            again->mwidth = m.mwidth;
            again->mheight = m.mheight;
            std::copy(m.outputs, m.outputs + m.noutput, again->outputs);
            XRRDeleteMonitor(display, root, m.name);
            XRRSetMonitor(display, root, again);
            XRRFreeMonitors(again);
        } else if (resources && (p.x != m.x || p.y != m.y)) {
            // A monitor of outputs moves with their CRTC.
            for (int o = 0; o < m.noutput && code == 0; ++o) {
                XRROutputInfo* output = XRRGetOutputInfo(display, resources, m.outputs[o]);
                const RRCrtc crtcID = output ? output->crtc : 0;
                if (output) XRRFreeOutputInfo(output);
                if (crtcID == 0 || !moved.insert(crtcID).second) continue;
                XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, crtcID);
                if (!crtc) continue;
                const Status status = XRRSetCrtcConfig(
                    display, resources, crtcID, CurrentTime, crtc->x + (p.x - m.x), crtc->y + (p.y - m.y),
                    crtc->mode, crtc->rotation, crtc->outputs, crtc->noutput);
                XRRFreeCrtcInfo(crtc);
                if (status != RRSetConfigSuccess) code = BadImplementation + int(status);
            }
        }
        if (isMain && m.noutput > 0) XRRSetOutputPrimary(display, root, m.outputs[0]);
    }
    if (resources) XRRFreeScreenResources(resources);
    XRRFreeMonitors(monitors);
    return code;
}

}  // namespace tavlin::x11
