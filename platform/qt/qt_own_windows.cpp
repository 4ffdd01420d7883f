#include "platform/qt/qt_own_windows.h"

#include <QApplication>
#include <QWidget>

namespace tavlin {

namespace {

bool canTakeFocus(const QWidget* window) {
    const Qt::WindowType type = window->windowType();
    if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return false;
    return !window->testAttribute(Qt::WA_ShowWithoutActivating) &&
           !(window->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

QWidget* targetWindow() {
    if (QWidget* active = QApplication::activeWindow()) return active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isWindow() && widget->isVisible() && canTakeFocus(widget)) return widget;
    }
    return nullptr;
}

}  // namespace

bool QtOwnWindows::perform(OwnWindowCommand command, const std::function<void()>& beforeClose) {
    if (!qApp) return false;
    QWidget* window = targetWindow();
    if (!window) return false;
    switch (command) {
        case OwnWindowCommand::close:
            if (beforeClose) beforeClose();
            window->close();
            break;
        case OwnWindowCommand::minimize:
            window->showMinimized();
            break;
        case OwnWindowCommand::toggleFullScreen:
            if (window->isFullScreen()) {
                window->showNormal();
            } else {
                window->showFullScreen();
            }
            break;
    }
    return true;
}

}  // namespace tavlin
