#include "platform/x11/x11_screen_capture.h"

// Qt before Xlib: Xlib's macros clash with Qt's names.
#include <QImage>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "base/guarded.h"
#include "base/logger.h"
#include "base/serial_queue.h"
#include "platform/x11/x11_connection.h"
#include "platform/x11/x11_displays.h"

#include <X11/Xutil.h>
#include <X11/Xatom.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xcomposite.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xrandr.h>

namespace tavlin {

namespace {

// The shared-memory image of one grab size, kept for the next grab of that size.
struct ShmImage {
    ::Display* display = nullptr;
    XShmSegmentInfo segment{};
    XImage* image = nullptr;

    ~ShmImage() { release(); }

    // Detaches both sides; under the connection's lock.
    void release() {
        if (!image) return;
        XShmDetach(display, &segment);
        releaseLocal();
    }

    // Detaches this side only: for when the connection has gone, and the server with it let go.
    void releaseLocal() {
        if (!image) return;
        XDestroyImage(image);  // frees the XImage, not the segment
        shmdt(segment.shmaddr);
        image = nullptr;
    }

    bool prepare(::Display* d, int width, int height) {
        if (image && image->width == width && image->height == height) return true;
        release();
        display = d;
        const int screen = DefaultScreen(d);
        image = XShmCreateImage(d, DefaultVisual(d, screen), unsigned(DefaultDepth(d, screen)), ZPixmap,
                                nullptr, &segment, unsigned(width), unsigned(height));
        if (!image) return false;
        segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (segment.shmid < 0) {
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
        segment.readOnly = False;
        bool attached = segment.shmaddr != reinterpret_cast<char*>(-1);
        if (attached) {
            x11::ErrorTrap trap;
            attached = XShmAttach(d, &segment) != 0;
            XSync(d, False);
            attached = attached && trap.firstError() == 0;
        }
        // Marked for removal at once: the segment goes when both sides have detached, even after a crash.
        shmctl(segment.shmid, IPC_RMID, nullptr);
        if (!attached) {
            if (segment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(segment.shmaddr);
            image->data = nullptr;
            XDestroyImage(image);
            image = nullptr;
            return false;
        }
        return true;
    }
};

// Segments lent out with the pictures grabbed into them, and the few that came back, kept for the
// next grab: a picture then needs neither a copy nor a fresh segment. A segment comes back when the
// last holder of its picture lets go, on any thread, possibly after the capture has gone.
class ShmPool {
  public:
    explicit ShmPool(std::shared_ptr<x11::Connection> connection) : connection_(std::move(connection)) {}

    // An idle segment of that size, else a new one; under the connection's lock.
    std::unique_ptr<ShmImage> take(::Display* display, int width, int height) {
        {
            std::lock_guard lock(mutex_);
            for (auto it = idle_.begin(); it != idle_.end(); ++it) {
                if ((*it)->image->width == width && (*it)->image->height == height) {
                    auto found = std::move(*it);
                    idle_.erase(it);
                    return found;
                }
            }
        }
        auto fresh = std::make_unique<ShmImage>();
        if (!fresh->prepare(display, width, height)) return nullptr;
        return fresh;
    }

    // Takes a segment back; `connectionLocked` when the caller holds the connection's lock.
    void give(std::unique_ptr<ShmImage> segment, bool connectionLocked) {
        std::shared_ptr<x11::Connection> connection;
        std::unique_ptr<ShmImage> spare;
        {
            std::lock_guard lock(mutex_);
            if (connection_) idle_.push_back(std::move(segment));
            if (idle_.size() > maxIdle) {
                spare = std::move(idle_.front());
                idle_.erase(idle_.begin());
            }
            if (!connection_) spare = std::move(segment);
            connection = connection_;
        }
        if (!spare) return;
        if (!connection) return spare->releaseLocal();
        if (connectionLocked) return spare->release();
        std::lock_guard lock(connection->mutex());
        spare->release();
    }

    // The capture goes: the idle segments go now, the lent ones when they come back. Under the
    // connection's lock.
    void close() {
        std::vector<std::unique_ptr<ShmImage>> idle;
        {
            std::lock_guard lock(mutex_);
            idle = std::move(idle_);
            idle_.clear();
            connection_.reset();
        }
        for (auto& segment : idle) segment->release();
    }

  private:
    static constexpr size_t maxIdle = 2;
    std::mutex mutex_;
    std::shared_ptr<x11::Connection> connection_;
    std::vector<std::unique_ptr<ShmImage>> idle_;
};

// The common 24-bit true-colour layout, which a picture can use as it stands.
bool directLayout(const XImage* image) {
    return image->bits_per_pixel == 32 && image->red_mask == 0xff0000 && image->green_mask == 0xff00 &&
           image->blue_mask == 0xff &&
           image->byte_order == (std::endian::native == std::endian::little ? LSBFirst : MSBFirst);
}

// The grab in the segment itself, which goes back to the pool when the picture's last holder lets go.
ScreenImage lentImage(const std::shared_ptr<ShmPool>& pool, std::unique_ptr<ShmImage> segment) {
    ScreenImage out;
    XImage* image = segment->image;
    out.width = image->width;
    out.height = image->height;
    out.bytesPerLine = size_t(image->bytes_per_line);
    ShmImage* raw = segment.release();
    out.shared = std::shared_ptr<uint8_t>(reinterpret_cast<uint8_t*>(image->data), [pool, raw](uint8_t*) {
        pool->give(std::unique_ptr<ShmImage>(raw), false);
    });
    return out;
}

int maskShift(unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// The grab as 0xffRRGGBB words. The common 24-bit true-colour layout is one pass over each row.
ScreenImage toScreenImage(XImage* image) {
    ScreenImage out;
    out.width = image->width;
    out.height = image->height;
    out.bytesPerLine = size_t(out.width) * 4;
    out.pixels.resize(out.bytesPerLine * size_t(out.height));
    const bool direct = directLayout(image);
    for (int y = 0; y < out.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(out.pixels.data() + size_t(y) * out.bytesPerLine);
        if (direct) {
            const auto* src =
                reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
            for (int x = 0; x < out.width; ++x) row[x] = src[x] | 0xff000000u;
            continue;
        }
        const int rs = maskShift(image->red_mask), gs = maskShift(image->green_mask),
                  bs = maskShift(image->blue_mask);
        auto channel = [](unsigned long pixel, unsigned long mask, int shift) -> uint32_t {
            const unsigned long max = mask >> shift;
            return max ? uint32_t(((pixel & mask) >> shift) * 255 / max) : 0;
        };
        for (int x = 0; x < out.width; ++x) {
            const unsigned long p = XGetPixel(image, x, y);
            row[x] = 0xff000000u | channel(p, image->red_mask, rs) << 16 |
                     channel(p, image->green_mask, gs) << 8 | channel(p, image->blue_mask, bs);
        }
    }
    return out;
}

ScreenImage scaled(ScreenImage image, int width, int height) {
    if (image.width == width && image.height == height) return image;
    const QImage source(image.data(), image.width, image.height, qsizetype(image.bytesPerLine),
                        QImage::Format_RGB32);
    const QImage result = source.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                              .convertToFormat(QImage::Format_RGB32);
    ScreenImage out;
    out.width = result.width();
    out.height = result.height();
    out.bytesPerLine = size_t(out.width) * 4;
    out.pixels.resize(out.bytesPerLine * size_t(out.height));
    for (int y = 0; y < out.height; ++y)
        std::memcpy(out.pixels.data() + size_t(y) * out.bytesPerLine, result.constScanLine(y),
                    out.bytesPerLine);
    return out;
}

std::optional<PixelSize> modeSize(const XRRScreenResources* resources, RRMode mode) {
    for (int i = 0; i < resources->nmode; ++i) {
        const XRRModeInfo& info = resources->modes[i];
        if (info.id == mode) return PixelSize{int(info.width), int(info.height)};
    }
    return std::nullopt;
}

}  // namespace

// The process of a top-level window: its own _NET_WM_PID, else that of the client a window manager's
// frame holds. With the connection's lock held.
std::optional<int32_t> topLevelPID(::Display* display, ::Window window, Atom pidAtom) {
    auto own = [&](::Window w) -> std::optional<int32_t> {
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::optional<int32_t> pid;
        if (XGetWindowProperty(display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                               &data) == Success &&
            data && format == 32 && count == 1)
            pid = static_cast<int32_t>(*reinterpret_cast<const unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    };
    if (auto pid = own(window)) return pid;
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    std::optional<int32_t> pid;
    if (XQueryTree(display, window, &rootReturn, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !pid; ++i) pid = own(children[i]);
    }
    if (children) XFree(children);
    return pid;
}

struct TopLevel {
    ::Window id = 0;
    int x = 0, y = 0, width = 0, height = 0;  // outer, border included, in root coordinates
    std::optional<int32_t> pid;
};

bool overlaps(const TopLevel& w, int left, int top, int right, int bottom) {
    return w.x < right && w.x + w.width > left && w.y < bottom && w.y + w.height > top;
}

// The viewable top-levels, bottom to top. With the connection's lock held.
std::vector<TopLevel> topLevels(::Display* display, ::Window root) {
    std::vector<TopLevel> result;
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, root, &rootReturn, &parent, &children, &count)) return result;
    const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a)) continue;
        if (a.map_state != IsViewable || a.c_class != InputOutput) continue;
        result.push_back({children[i], a.x, a.y, a.width + 2 * a.border_width, a.height + 2 * a.border_width,
                          topLevelPID(display, children[i], pidAtom)});
    }
    if (children) XFree(children);
    return result;
}

// A window that can be drawn into, and whether a client asked to hear when it needs drawing.
struct DrawableWindow {
    ::Window id = 0;
    bool drawnOnExposure = false;
};

// The windows of a top-level's tree that can be drawn into, the top-level first; at most `limit` in all.
// With the connection's lock held and errors trapped (windows may go meanwhile).
void drawableTree(::Display* display, ::Window window, std::vector<DrawableWindow>& out, size_t limit) {
    if (out.size() >= limit) return;
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.map_state != IsViewable || a.c_class != InputOutput) return;
    out.push_back({window, (a.all_event_masks & ExposureMask) != 0});
    ::Window rootReturn = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count; ++i) drawableTree(display, children[i], out, limit);
    if (children) XFree(children);
}

// The damage extension's first event number, when the server has the extension.
using DamageEvents = std::optional<int>;

// Once the root's children are redirected, each window has a pixmap of its own that starts as a copy
// of the screen, our overlay included. Asks the windows under the rectangle to paint themselves again
// (the server fills those that have a background, clients draw the others) and, with the damage
// extension, waits until each window shown again whose client listens for that has drawn into it
// since, at most `bound`: a client that does not answer keeps its stale picture. It happens once, when
// the redirection starts. With the connection's lock held.
void repaintRedirected(::Display* display, const std::vector<TopLevel>& windows, int32_t pid, int left, int top,
                       int right, int bottom, DamageEvents damageEvents, std::chrono::milliseconds bound) {
    x11::ErrorTrap trap;
    std::vector<DrawableWindow> drawn;
    for (const TopLevel& t : windows) {
        if (t.pid != pid && overlaps(t, left, top, right, bottom)) drawableTree(display, t.id, drawn, 4096);
    }
    std::vector<std::pair<::Window, Damage>> damages;
    if (damageEvents) {
        for (const DrawableWindow& w : drawn) {
            if (!w.drawnOnExposure) continue;
            // Exposures tell which windows have anything left to draw; damage tells when they did.
            XSelectInput(display, w.id, ExposureMask);
            damages.emplace_back(w.id, XDamageCreate(display, w.id, XDamageReportNonEmpty));
        }
    }
    for (const DrawableWindow& w : drawn) XClearArea(display, w.id, 0, 0, 0, 0, True);
    XSync(display, False);
    if (damages.empty()) return;
    // The clearing itself counts as damage, whether or not the server painted anything: only drawing
    // after it tells of a repaint.
    for (const auto& [w, damage] : damages) XDamageSubtract(display, damage, None, None);
    XSync(display, False);
    std::set<::Window> exposed, painted;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == Expose) exposed.insert(event.xexpose.window);
    }
    const auto deadline = std::chrono::steady_clock::now() + bound;
    for (;;) {
        const bool allPainted =
            std::all_of(exposed.begin(), exposed.end(), [&](::Window w) { return painted.count(w) > 0; });
        const auto remaining =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (allPainted || remaining.count() <= 0) break;
        pollfd connection{ConnectionNumber(display), POLLIN, 0};
        ::poll(&connection, 1, int(remaining.count()));
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == *damageEvents + XDamageNotify)
                painted.insert(reinterpret_cast<const XDamageNotifyEvent&>(event).drawable);
        }
    }
    for (const auto& [w, damage] : damages) {
        XDamageDestroy(display, damage);
        XSelectInput(display, w, NoEventMask);
    }
    XSync(display, False);
    // What came in meanwhile belongs to the wait that is over.
    XEvent stale;
    while (XPending(display)) XNextEvent(display, &stale);
}

// The rectangle as the other processes' windows paint it, from the pixmaps the server keeps of each
// while the root's children are redirected; none when no window of `pid` lies over the rectangle,
// so that a plain grab shows the same. With the connection's lock held.
std::optional<ScreenImage> composedWithout(::Display* display, ::Window root, int left, int top, int w, int h,
                                           int32_t pid, bool& redirected, DamageEvents damageEvents) {
    std::vector<TopLevel> windows = topLevels(display, root);
    const int right = left + w, bottom = top + h;
    const bool covered = std::any_of(windows.begin(), windows.end(), [&](const TopLevel& t) {
        return t.pid == pid && overlaps(t, left, top, right, bottom);
    });
    if (!covered) return std::nullopt;
    if (!redirected) {
        XCompositeRedirectSubwindows(display, root, CompositeRedirectAutomatic);
        redirected = true;
        repaintRedirected(display, windows, pid, left, top, right, bottom, damageEvents, std::chrono::seconds(1));
    }
    ScreenImage out;
    out.width = w;
    out.height = h;
    out.bytesPerLine = size_t(w) * 4;
    out.pixels.assign(out.bytesPerLine * size_t(h), 0);
    for (uint32_t* p = reinterpret_cast<uint32_t*>(out.pixels.data()), *end = p + size_t(w) * size_t(h); p != end; ++p)
        *p = 0xff000000u;
    // A window that went away meanwhile, or one that is not redirected, only fails its own part.
    x11::ErrorTrap trap;
    for (const TopLevel& t : windows) {
        if (t.pid == pid || !overlaps(t, left, top, right, bottom)) continue;
        const int x0 = std::max(left, t.x), y0 = std::max(top, t.y);
        const int x1 = std::min(right, t.x + t.width), y1 = std::min(bottom, t.y + t.height);
        const Pixmap pixmap = XCompositeNameWindowPixmap(display, t.id);
        if (!pixmap) continue;
        XImage* image = XGetImage(display, pixmap, x0 - t.x, y0 - t.y, unsigned(x1 - x0), unsigned(y1 - y0),
                                  AllPlanes, ZPixmap);
        if (image) {
            // A pixmap's image names no visual: true-colour pixels of 24 or 32 bits are 0xRRGGBB.
            if (image->bits_per_pixel == 32 && !image->red_mask) {
                image->red_mask = 0xff0000;
                image->green_mask = 0xff00;
                image->blue_mask = 0xff;
            }
            const ScreenImage part = toScreenImage(image);
            XDestroyImage(image);
            for (int row = 0; row < part.height; ++row) {
                std::memcpy(out.pixels.data() + size_t(y0 - top + row) * out.bytesPerLine + size_t(x0 - left) * 4,
                            part.pixels.data() + size_t(row) * part.bytesPerLine, size_t(part.width) * 4);
            }
        }
        XFreePixmap(display, pixmap);
    }
    XSync(display, False);
    return out;
}

struct X11ScreenCapture::Impl {
    std::shared_ptr<X11Displays> displays;
    std::shared_ptr<x11::Connection> connection;
    bool haveShm = false;
    bool haveRandR = false;
    bool haveComposite = false;
    DamageEvents damageEvents;
    std::shared_ptr<ShmPool> shm;
    // The monitors and their modes as last read, until the displays change: a grab then costs one
    // round trip to the server.
    struct Known {
        std::optional<std::vector<DisplayInfo>> monitors;
        std::map<uint32_t, DisplayModeSizes> modes;
        uint64_t generation = 0;  // counts the changes, so that a read that crossed one is not kept
    };
    Guarded<Known> known;
    DisplayObserverID observer = 0;
    std::shared_ptr<Clock> clock;
    // Under the connection's lock: whether the root's children are redirected, when a capture last
    // needed that, and whether a check that undoes it when idle is queued.
    bool redirected = false;
    double lastRedirectUse = 0;
    bool idleCheckQueued = false;
    // Runs the idle checks; made on the first redirection.
    std::unique_ptr<SerialQueue> idleChecks;

    // A capture needed the redirection (or read the screen while it stood): it stays for another
    // idle from now. Under the connection's lock.
    void usedRedirection() {
        if (!redirected) return;
        lastRedirectUse = clock->monotonic();
        if (idleCheckQueued) return;
        if (!idleChecks) idleChecks = std::make_unique<SerialQueue>("capture idle", clock);
        queueIdleCheck(X11ScreenCapture::redirectIdleSeconds);
    }

    // Under the connection's lock.
    void queueIdleCheck(double seconds) {
        idleCheckQueued = true;
        idleChecks->asyncAfter(
            std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds)),
            [this] { idleCheck(); });
    }

    void idleCheck() {
        std::lock_guard lock(connection->mutex());
        idleCheckQueued = false;
        if (!redirected) return;
        const double left = lastRedirectUse + X11ScreenCapture::redirectIdleSeconds - clock->monotonic();
        if (left > 0) return queueIdleCheck(left);
        unredirect();
    }

    // Under the connection's lock.
    void unredirect() {
        if (!redirected) return;
        ::Display* display = connection->display();
        x11::ErrorTrap trap;
        XCompositeUnredirectSubwindows(display, connection->root(), CompositeRedirectAutomatic);
        XSync(display, False);
        redirected = false;
    }

    void forget() {
        known.withLock([](Known& k) {
            k.monitors.reset();
            k.modes.clear();
            ++k.generation;
        });
    }

    // The cached value, else `read()` kept unless the displays changed meanwhile.
    template <class T, class Find, class Read, class Keep>
    T remembered(Find find, Read read, Keep keep) {
        uint64_t generation = 0;
        std::optional<T> cached = known.withLock([&](const Known& k) {
            generation = k.generation;
            return find(k);
        });
        if (cached) return *cached;
        T fresh = read();
        known.withLock([&](Known& k) {
            if (k.generation == generation) keep(k, fresh);
        });
        return fresh;
    }

    std::vector<DisplayInfo> monitors() {
        return remembered<std::vector<DisplayInfo>>(
            [](const Known& k) { return k.monitors; }, [&] { return displays->activeDisplays(); },
            [](Known& k, const std::vector<DisplayInfo>& fresh) { k.monitors = fresh; });
    }
};

X11ScreenCapture::X11ScreenCapture(std::shared_ptr<X11Displays> displays, std::shared_ptr<Clock> clock)
    : impl_(std::make_unique<Impl>()) {
    impl_->displays = std::move(displays);
    impl_->clock = clock ? std::move(clock) : Clock::system();
    impl_->connection = x11::Connection::open("screen capture");
    if (!impl_->connection) return;
    impl_->shm = std::make_shared<ShmPool>(impl_->connection);
    if (impl_->displays) {
        Impl* impl = impl_.get();
        impl_->observer = impl_->displays->addChangeObserver([impl] { impl->forget(); });
    }
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // Shared memory only works when the server runs on this machine; a remote one refuses the attach.
    impl_->haveShm = XShmQueryExtension(display) && XShmQueryVersion(display, &major, &minor, &pixmaps);
    int eventBase = 0, errorBase = 0;
    impl_->haveRandR = XRRQueryExtension(display, &eventBase, &errorBase) &&
                       XRRQueryVersion(display, &major, &minor) && (major > 1 || (major == 1 && minor >= 5));
    if (!impl_->haveShm) logFor("platform").notice("screen capture: no MIT-SHM; grabs go through XGetImage");
    int compositeMajor = 0, compositeMinor = 2;
    impl_->haveComposite = XCompositeQueryExtension(display, &eventBase, &errorBase) &&
                           XCompositeQueryVersion(display, &compositeMajor, &compositeMinor) &&
                           (compositeMajor > 0 || compositeMinor >= 2);
    int damageEventBase = 0, damageErrorBase = 0;
    if (XDamageQueryExtension(display, &damageEventBase, &damageErrorBase)) {
        int damageMajor = 1, damageMinor = 1;
        if (XDamageQueryVersion(display, &damageMajor, &damageMinor)) impl_->damageEvents = damageEventBase;
    }
}

X11ScreenCapture::~X11ScreenCapture() {
    if (impl_->observer) impl_->displays->removeChangeObserver(impl_->observer);
    // The idle checks end first: they take the connection's lock.
    impl_->idleChecks.reset();
    if (impl_->connection) {
        std::lock_guard lock(impl_->connection->mutex());
        impl_->unredirect();
        impl_->shm->close();
    }
}

void X11ScreenCapture::settleIdleChecks() {
    if (impl_->idleChecks) impl_->idleChecks->drain();
}

bool X11ScreenCapture::available() const {
    return impl_->connection != nullptr && impl_->displays && impl_->displays->available();
}

bool X11ScreenCapture::usesSharedMemory() const {
    return impl_->haveShm;
}

ScreenCaptureResult<ShareableContent> X11ScreenCapture::shareableContent(bool) {
    if (!available()) return ScreenCaptureFailure{"no X display"};
    ShareableContent content;
    for (const DisplayInfo& d : impl_->monitors()) {
        content.displays.push_back(
            {d.id, int(std::lround(d.bounds.width)), int(std::lround(d.bounds.height))});
    }
    // Every client of the screen shows in a root grab; this program counts as showing windows.
    content.applicationPIDs.push_back(int32_t(::getpid()));
    return content;
}

ScreenCaptureResult<ScreenImage> X11ScreenCapture::captureImage(const CaptureDisplay& target,
                                                                std::optional<int32_t> excludedPID,
                                                                int width, int height) {
    if (!available()) return ScreenCaptureFailure{"no X display"};
    std::optional<Rect> bounds;
    for (const DisplayInfo& d : impl_->monitors()) {
        if (d.id == target.displayID) bounds = d.bounds;
    }
    if (!bounds) return ScreenCaptureFailure{"display not found"};
    const Point origin = impl_->displays->toRoot({bounds->x, bounds->y});

    x11::Connection& connection = *impl_->connection;
    std::optional<ScreenImage> grabbed;
    {
        std::lock_guard lock(connection.mutex());
        ::Display* display = connection.display();
        const int screen = DefaultScreen(display);
        // The part of the monitor that lies on the screen.
        const int left = std::max(0, int(std::lround(origin.x)));
        const int top = std::max(0, int(std::lround(origin.y)));
        const int right = std::min(DisplayWidth(display, screen), int(std::lround(origin.x + bounds->width)));
        const int bottom =
            std::min(DisplayHeight(display, screen), int(std::lround(origin.y + bounds->height)));
        if (right <= left || bottom <= top) return ScreenCaptureFailure{"display is off the screen"};
        const int w = right - left, h = bottom - top;
        if (excludedPID && impl_->haveComposite) {
            grabbed =
                composedWithout(display, connection.root(), left, top, w, h, *excludedPID, impl_->redirected,
                                impl_->damageEvents);
            if (grabbed) impl_->usedRedirection();
        }
        x11::ErrorTrap trap;
        std::unique_ptr<ShmImage> segment = grabbed || !impl_->haveShm ? nullptr : impl_->shm->take(display, w, h);
        if (grabbed) {
            // Composed from the other windows' pixmaps.
        } else if (segment && XShmGetImage(display, connection.root(), segment->image, left, top, AllPlanes)) {
            // A picture of the screen's own size and layout is the segment itself; any other is converted.
            if (directLayout(segment->image) && w == std::max(1, width) && h == std::max(1, height))
                return lentImage(impl_->shm, std::move(segment));
            grabbed = toScreenImage(segment->image);
            impl_->shm->give(std::move(segment), true);
        } else if (XImage* image = XGetImage(display, connection.root(), left, top, unsigned(w), unsigned(h),
                                             AllPlanes, ZPixmap)) {
            grabbed = toScreenImage(image);
            XDestroyImage(image);
        }
    }
    if (!grabbed) return ScreenCaptureFailure{"the X server returned no image"};
    return scaled(std::move(*grabbed), std::max(1, width), std::max(1, height));
}

ScreenCaptureResult<ScreenImage> X11ScreenCapture::captureRegion(const Rect& region) {
    if (!available()) return ScreenCaptureFailure{"no X display"};
    const Point origin = impl_->displays->toRoot({region.x, region.y});
    x11::Connection& connection = *impl_->connection;
    std::lock_guard lock(connection.mutex());
    ::Display* display = connection.display();
    const int screen = DefaultScreen(display);
    const int left = std::max(0, int(std::floor(origin.x)));
    const int top = std::max(0, int(std::floor(origin.y)));
    const int right = std::min(DisplayWidth(display, screen), int(std::ceil(origin.x + region.width)));
    const int bottom = std::min(DisplayHeight(display, screen), int(std::ceil(origin.y + region.height)));
    if (right <= left || bottom <= top) return ScreenCaptureFailure{"region is off the screen"};
    // An eyedropper session reads again and again: the redirection a screenshot made stays meanwhile.
    impl_->usedRedirection();
    x11::ErrorTrap trap;
    // A small block: one plain request, no shared segment to set up.
    XImage* image = XGetImage(display, connection.root(), left, top, unsigned(right - left), unsigned(bottom - top),
                              AllPlanes, ZPixmap);
    if (!image) return ScreenCaptureFailure{"the X server returned no image"};
    ScreenImage picture = toScreenImage(image);
    XDestroyImage(image);
    return picture;
}

DisplayModeSizes X11ScreenCapture::displayModes(uint32_t displayID) {
    return impl_->remembered<DisplayModeSizes>(
        [&](const Impl::Known& k) -> std::optional<DisplayModeSizes> {
            const auto it = k.modes.find(displayID);
            if (it == k.modes.end()) return std::nullopt;
            return it->second;
        },
        [&] { return readModes(displayID); },
        [&](Impl::Known& k, const DisplayModeSizes& fresh) { k.modes[displayID] = fresh; });
}

DisplayModeSizes X11ScreenCapture::readModes(uint32_t displayID) {
    DisplayModeSizes sizes;
    if (!impl_->connection || !impl_->haveRandR) return sizes;
    std::lock_guard lock(impl_->connection->mutex());
    ::Display* display = impl_->connection->display();
    const ::Window root = impl_->connection->root();
    int count = 0;
    XRRMonitorInfo* monitors = XRRGetMonitors(display, root, True, &count);
    RROutput output = 0;
    for (int i = 0; i < count; ++i) {
        if (uint32_t(monitors[i].name) == displayID && monitors[i].noutput > 0)
            output = monitors[i].outputs[0];
    }
    if (monitors) XRRFreeMonitors(monitors);
    if (!output) return sizes;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (!resources) return sizes;
    if (XRROutputInfo* info = XRRGetOutputInfo(display, resources, output)) {
        if (info->npreferred > 0 && info->nmode > 0) sizes.native = modeSize(resources, info->modes[0]);
        if (info->crtc) {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, info->crtc)) {
                sizes.current = modeSize(resources, crtc->mode);
                // A turned CRTC shows its mode on its side.
                if (sizes.current && (crtc->rotation & (RR_Rotate_90 | RR_Rotate_270)))
                    std::swap(sizes.current->width, sizes.current->height);
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(info);
    }
    XRRFreeScreenResources(resources);
    return sizes;
}

bool X11ScreenCapture::preflight() {
    // A connection that broke would have ended the process through Xlib's I/O error handler.
    return impl_->connection != nullptr;
}

}  // namespace tavlin
