#include "TavlinMac/shell/qt_main_actor.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <cmath>

namespace tavlin {

struct QtMainActor::Impl {
    // Lives on the main thread; posted work and timers are tied to it, so none runs after it is gone.
    QObject context;
};

namespace {

class QtTimer final : public MainActor::Timer {
  public:
    explicit QtTimer(QTimer* timer) : timer_(timer) {}
    ~QtTimer() override { cancel(); }
    void cancel() override {
        if (timer_) {
            timer_->stop();
            timer_->deleteLater();
            timer_ = nullptr;
        }
    }

  private:
    QPointer<QTimer> timer_;
};

std::shared_ptr<MainActor::Timer> startTimer(QObject& context, double seconds, MainActor::Task task,
                                             Qt::TimerType type) {
    auto* timer = new QTimer(&context);
    timer->setSingleShot(true);
    timer->setTimerType(type);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, task = std::move(task)] {
        timer->deleteLater();
        task();
    });
    const double ms = std::clamp(std::ceil(seconds * 1000.0), 0.0, 2.0e9);
    timer->start(static_cast<int>(ms));
    return std::make_shared<QtTimer>(timer);
}

}  // namespace

QtMainActor::QtMainActor() : impl_(std::make_unique<Impl>()) {}
QtMainActor::~QtMainActor() = default;

void QtMainActor::post(Task task) {
    QMetaObject::invokeMethod(&impl_->context, std::move(task), Qt::QueuedConnection);
}

std::shared_ptr<MainActor::Timer> QtMainActor::postAfter(double seconds, Task task) {
    // The coarse timer type lets the loop batch wake-ups, within 5 %.
    return startTimer(impl_->context, seconds, std::move(task), Qt::CoarseTimer);
}

std::shared_ptr<MainActor::Timer> QtMainActor::postAfterPrecisely(double seconds, Task task) {
    return startTimer(impl_->context, seconds, std::move(task), Qt::PreciseTimer);
}

bool QtMainActor::isMainThread() const {
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace tavlin
