#include "TavlinMac/ui/window/main_window_controller.h"

#include <QEvent>
#include <QGuiApplication>
#include <QMainWindow>
#include <QPointer>
#include <QScreen>
#include <algorithm>
#include <sstream>

#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/root_window_view.h"
#include "platform/user_defaults.h"

namespace tavlin {

namespace {

// "x y width height" of the window's content, in global coordinates.
std::optional<QRect> parseFrame(const std::string& text) {
    std::istringstream in(text);
    int x = 0, y = 0, w = 0, h = 0;
    if (!(in >> x >> y >> w >> h) || w <= 0 || h <= 0) return std::nullopt;
    return QRect(x, y, w, h);
}

}  // namespace

MainWindowController::MainWindowController(MacAppCoordinator& coordinator, MainTab initialTab,
                                           std::optional<bool> onboardingOverride,
                                           std::function<void()> onClose, Environment environment)
    : onClose_(std::move(onClose)), environment_(std::move(environment)) {
    window_ =
        makeWindow(new RootWindowView(coordinator, initialTab, onboardingOverride, environment_.services),
                   width, height);
    // Centred first, so a frame saved by an earlier run replaces the centred position.
    if (auto* screen = QGuiApplication::primaryScreen()) {
        QRect frame = window_->geometry();
        frame.moveCenter(screen->availableGeometry().center());
        window_->setGeometry(frame);
    }
    restoreFrame();
    window_->installEventFilter(this);
}

MainWindowController::~MainWindowController() {
    if (pendingTeardown_) pendingTeardown_->cancel();
    if (pendingFrameSave_) saveFrame();
    window_->removeEventFilter(this);
}

std::unique_ptr<QMainWindow> MainWindowController::makeWindow(QWidget* rootView, int w, int h) {
    auto window = std::make_unique<QMainWindow>();
    window->setWindowTitle(QString::fromStdString(LocalizationStore::shared().localized("app.name")));
    window->setCentralWidget(rootView);
    window->setMinimumSize(minimumWidth, minimumHeight);
    window->resize(w, h);
    return window;
}

RootWindowView* MainWindowController::rootView() const {
    return dynamic_cast<RootWindowView*>(window_->centralWidget());
}

void MainWindowController::retitle() {
    window_->setWindowTitle(QString::fromStdString(LocalizationStore::shared().localized("app.name")));
}

void MainWindowController::showWindow() {
    if (pendingTeardown_) {
        pendingTeardown_->cancel();
        pendingTeardown_.reset();
    }
    window_->show();
}

bool MainWindowController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_.get()) {
        switch (event->type()) {
            case QEvent::Close:
                windowWillClose();
                break;
            case QEvent::Move:
            case QEvent::Resize:
                if (window_->isVisible() && !window_->isMinimized()) scheduleFrameSave();
                break;
            default:
                break;
        }
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowController::windowWillClose() {
    if (environment_.markOwnWindowActive) environment_.markOwnWindowActive();
    saveFrame();
    if (pendingTeardown_) pendingTeardown_->cancel();
    QPointer<MainWindowController> weak(this);
    pendingTeardown_ = environment_.mainActor->postAfter(teardownDelay, [weak] {
        if (weak) weak->tearDownIfClosed();
    });
}

void MainWindowController::tearDownIfClosed() {
    pendingTeardown_.reset();
    // The window came back, or was only minimised.
    if (window_->isVisible() || window_->isMinimized()) return;
    delete window_->takeCentralWidget();
    // The owner may drop this controller in there: nothing of it is touched afterwards.
    auto onClose = onClose_;
    if (onClose) onClose();
}

void MainWindowController::scheduleFrameSave() {
    if (!environment_.defaults) return;
    if (pendingFrameSave_) pendingFrameSave_->cancel();
    QPointer<MainWindowController> weak(this);
    pendingFrameSave_ = environment_.mainActor->postAfter(frameSaveDelay, [weak] {
        if (weak) weak->saveFrame();
    });
}

void MainWindowController::saveFrame() {
    if (pendingFrameSave_) {
        pendingFrameSave_->cancel();
        pendingFrameSave_.reset();
    }
    if (!environment_.defaults) return;
    const QRect frame = window_->geometry();
    std::ostringstream out;
    out << frame.x() << ' ' << frame.y() << ' ' << frame.width() << ' ' << frame.height();
    environment_.defaults->setString(frameAutosaveName, out.str());
}

void MainWindowController::restoreFrame() {
    if (!environment_.defaults) return;
    auto saved = environment_.defaults->string(frameAutosaveName);
    if (!saved) return;
    auto frame = parseFrame(*saved);
    if (!frame) return;
    frame->setWidth(std::max(frame->width(), minimumWidth));
    frame->setHeight(std::max(frame->height(), minimumHeight));
    // A frame left on a screen that is gone keeps its size but not its place, so the window stays
    // where the user can reach it.
    if (!QGuiApplication::screenAt(frame->center())) frame->moveCenter(window_->geometry().center());
    window_->setGeometry(*frame);
}

}  // namespace tavlin
