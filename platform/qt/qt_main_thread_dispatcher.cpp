#include "platform/qt/qt_main_thread_dispatcher.h"

#include <QCoreApplication>
#include <QThread>

namespace tavlin {

bool QtMainThreadDispatcher::isMainThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void QtMainThreadDispatcher::post(std::function<void()> task) {
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, std::move(task), Qt::QueuedConnection);
}

}  // namespace tavlin
