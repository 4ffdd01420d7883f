#include "platform/qt/qt_main_actor.h"

#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimerEvent>
#include <algorithm>
#include <cmath>

namespace tavlin {

struct QtMainActor::Impl {
    // Lives on the main thread; posted work and timers are tied to it, so none runs after it is gone.
    QObject context;
};

namespace {

// A one-shot timer that runs its task from its own timer event and then deletes itself there, as
// Qt's single-shot timers do. Nothing is posted to delete it, so a timer that fires costs the loop one
// wake-up, not a second one for a deferred delete; that is most of what a once-a-second tick costs.
class OneShotTimer final : public QObject {
  public:
    OneShotTimer(QObject& context, int ms, Qt::TimerType type, MainActor::Task task)
        : QObject(&context), task_(std::move(task)), id_(startTimer(ms, type)) {}

    // Keeps the task from running. From inside the task the timer goes at the end of its event.
    void cancel() {
        // A timer let go off the main thread is cancelled there: a Qt timer is stopped and deleted only
        // on its own thread.
        if (QThread::currentThread() != thread()) {
            QMetaObject::invokeMethod(this, [this] { cancel(); }, Qt::QueuedConnection);
            return;
        }
        if (id_) killTimer(id_);
        id_ = 0;
        if (!firing_) delete this;
    }

  protected:
    void timerEvent(QTimerEvent*) override {
        if (!id_) return;
        killTimer(id_);
        id_ = 0;
        firing_ = true;
        // The task may end the actor, and with it this timer.
        QPointer<OneShotTimer> self(this);
        task_();
        if (self) delete this;
    }

  private:
    MainActor::Task task_;
    int id_ = 0;
    bool firing_ = false;
};

class QtTimer final : public MainActor::Timer {
  public:
    explicit QtTimer(OneShotTimer* timer) : timer_(timer) {}
    ~QtTimer() override { cancel(); }
    void cancel() override {
        if (timer_) timer_->cancel();
        timer_ = nullptr;
    }

  private:
    QPointer<OneShotTimer> timer_;
};

std::shared_ptr<MainActor::Timer> startTimer(QObject& context, double seconds, MainActor::Task task,
                                             Qt::TimerType type) {
    const double ms = std::clamp(std::ceil(seconds * 1000.0), 0.0, 2.0e9);
    return std::make_shared<QtTimer>(new OneShotTimer(context, static_cast<int>(ms), type, std::move(task)));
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
