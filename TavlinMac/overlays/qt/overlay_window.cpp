#include "TavlinMac/overlays/qt/overlay_window.h"

#include <QGuiApplication>

namespace tavlin {

bool overlayWindowsPossible() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

void prepareOverlayWindow(QWidget* window, const QRect& geometry, bool clickThrough, bool translucent) {
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint | Qt::BypassWindowManagerHint |
                            Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus | Qt::NoDropShadowWindowHint;
    if (clickThrough) flags |= Qt::WindowTransparentForInput;
    window->setWindowFlags(flags);
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_TranslucentBackground, translucent);
    window->setAttribute(Qt::WA_NoSystemBackground, translucent);
    window->setFocusPolicy(Qt::NoFocus);
    window->setGeometry(geometry);
}

}  // namespace tavlin
