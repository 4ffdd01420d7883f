#include "platform/dbus/logind_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>

#include "base/logger.h"
#include "platform/dbus/buses.h"
#include "platform/dbus/login1.h"
#include "platform/dbus/screen_saver.h"
#include "platform/observer_registry.h"

namespace tavlin {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A service that does not answer in this time counts as absent, or keeps the last known state.
constexpr int callTimeoutMs = 1000;

std::optional<bool> readLockedHint(QDBusConnection& bus, const QString& sessionPath) {
    QDBusMessage get = QDBusMessage::createMethodCall(login1::service, sessionPath, propertiesInterface,
                                                      QStringLiteral("Get"));
    get << login1::sessionInterface << QStringLiteral("LockedHint");
    const QDBusMessage reply = bus.call(get, QDBus::Block, callTimeoutMs);
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
    const QVariant value = qvariant_cast<QDBusVariant>(reply.arguments().front()).variant();
    if (value.typeId() != QMetaType::Bool) return std::nullopt;
    return value.toBool();
}

}  // namespace

// Lives on the session thread: the buses deliver the change signals there.
class LoginWatcher : public QObject {
    Q_OBJECT
  public:
    explicit LoginWatcher(LogindSession::Impl& owner) : owner_(owner) {}

  public slots:
    void start();
    void stop();
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);
    void activeChanged(bool active);
    void prepareForSleep(bool start);
    void screenSaverOwnerChanged(const QString& service, const QString& oldOwner, const QString& newOwner);

  private:
    void startLogin();
    void startScreenSaver();

    LogindSession::Impl& owner_;
    QDBusServiceWatcher* screenSaverOwner_ = nullptr;
};

struct LogindSession::Impl {
    LogindSession::Options options;
    // Used on the session thread and, for reads, by any caller; set there before construction returns.
    QString loginConnectionName;
    std::optional<QDBusConnection> loginBus;
    QString sessionPath;
    QString screenSaverConnectionName;
    std::optional<QDBusConnection> screenSaverBus;

    std::atomic<bool> loginAvailable{false};
    std::atomic<bool> screenSaverPresent{false};
    // Each source's state as its signals brought it, and the state last reported; changed on the
    // session thread only.
    std::atomic<bool> lockedHint{false};
    std::atomic<bool> screenSaverActive{false};
    std::atomic<bool> locked{false};
    ObserverRegistry<bool> observers;
    ObserverRegistry<> wakeObservers;
    // Whether the login manager's sleep signal is followed (session thread only).
    bool followsSleep = false;
    QThread thread;
    LoginWatcher* watcher = nullptr;

    // Tells the observers when the sources, taken together, changed.
    void report() {
        const bool nowLocked = lockedHint || screenSaverActive;
        if (locked.exchange(nowLocked) != nowLocked) observers.notify(nowLocked);
    }
};

void LoginWatcher::start() {
    startLogin();
    startScreenSaver();
    owner_.report();
}

void LoginWatcher::startLogin() {
    LogindSession::Impl& o = owner_;
    static std::atomic<int> connections{0};
    o.loginConnectionName = QStringLiteral("tavlin-login1-%1").arg(connections++);
    o.loginBus = buses::open(o.options.loginBusAddress, QDBusConnection::SystemBus, o.loginConnectionName);
    if (!o.loginBus->isConnected()) {
        logFor("platform").notice("session: the system bus is not reachable; no LockedHint is followed");
        return;
    }
    // Wakes concern the machine, not the session: they are followed even when no session is known.
    o.followsSleep =
        o.loginBus->connect(login1::service, login1::path, login1::managerInterface,
                            QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
    // The process's own session: the one it was started in, else the one its process belongs to.
    if (const QDBusReply<QDBusObjectPath> own = login1::findOwnSession(*o.loginBus, callTimeoutMs);
        own.isValid())
        o.sessionPath = own.value().path();
    if (o.sessionPath.isEmpty()) {
        logFor("platform").notice("session: no login manager knows this session; no LockedHint is followed");
        return;
    }
    // Subscribe before the first read, so that no change falls between the two.
    o.loginBus->connect(login1::service, o.sessionPath, propertiesInterface,
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    o.lockedHint = readLockedHint(*o.loginBus, o.sessionPath).value_or(false);
    o.loginAvailable = true;
}

void LoginWatcher::startScreenSaver() {
    LogindSession::Impl& o = owner_;
    static std::atomic<int> connections{0};
    o.screenSaverConnectionName = QStringLiteral("tavlin-screensaver-%1").arg(connections++);
    o.screenSaverBus =
        buses::open(o.options.screenSaverBusAddress, QDBusConnection::SessionBus, o.screenSaverConnectionName);
    if (!o.screenSaverBus->isConnected()) {
        logFor("platform").notice("session: the session bus is not reachable; no screen saver is followed");
        return;
    }
    // A screen saver may come and go while the program runs; one that leaves no longer counts.
    screenSaverOwner_ = new QDBusServiceWatcher(screensaver::service, *o.screenSaverBus,
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
    QObject::connect(screenSaverOwner_, &QDBusServiceWatcher::serviceOwnerChanged, this,
                     &LoginWatcher::screenSaverOwnerChanged);
    o.screenSaverBus->connect(screensaver::service, screensaver::path, screensaver::interface,
                              QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
    const QDBusReply<bool> present = o.screenSaverBus->interface()->isServiceRegistered(screensaver::service);
    o.screenSaverPresent = present.isValid() && present.value();
    if (o.screenSaverPresent)
        o.screenSaverActive = screensaver::readActive(*o.screenSaverBus, callTimeoutMs).value_or(false);
}

void LoginWatcher::stop() {
    LogindSession::Impl& o = owner_;
    if (o.followsSleep) {
        o.loginBus->disconnect(login1::service, login1::path, login1::managerInterface,
                               QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
        o.followsSleep = false;
    }
    if (o.loginBus && o.loginAvailable) {
        o.loginBus->disconnect(login1::service, o.sessionPath, propertiesInterface,
                               QStringLiteral("PropertiesChanged"), this,
                               SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    }
    if (screenSaverOwner_) {
        delete screenSaverOwner_;
        screenSaverOwner_ = nullptr;
        o.screenSaverBus->disconnect(screensaver::service, screensaver::path, screensaver::interface,
                                     QStringLiteral("ActiveChanged"), this, SLOT(activeChanged(bool)));
    }
}

void LoginWatcher::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList& invalidated) {
    if (interface != login1::sessionInterface) return;
    LogindSession::Impl& o = owner_;
    const auto value = changed.constFind(QStringLiteral("LockedHint"));
    if (value != changed.constEnd()) {
        if (value->typeId() != QMetaType::Bool) return;
        o.lockedHint = value->toBool();
    } else if (invalidated.contains(QStringLiteral("LockedHint"))) {
        const auto read = readLockedHint(*o.loginBus, o.sessionPath);
        if (!read) return;
        o.lockedHint = *read;
    } else {
        return;
    }
    o.report();
}

void LoginWatcher::activeChanged(bool active) {
    owner_.screenSaverActive = active;
    owner_.report();
}

void LoginWatcher::prepareForSleep(bool start) {
    // The same signal comes before the sleep (true) and after the wake (false).
    if (start) return;
    logFor("platform").info("session: the machine woke from sleep");
    owner_.wakeObservers.notify();
}

void LoginWatcher::screenSaverOwnerChanged(const QString&, const QString&, const QString& newOwner) {
    LogindSession::Impl& o = owner_;
    o.screenSaverPresent = !newOwner.isEmpty();
    // A new screen saver starts from what it says; a gone one holds nothing locked.
    o.screenSaverActive =
        o.screenSaverPresent && screensaver::readActive(*o.screenSaverBus, callTimeoutMs).value_or(false);
    o.report();
}

LogindSession::LogindSession() : LogindSession(Options{}) {}

LogindSession::LogindSession(Options options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    if (!QCoreApplication::instance()) {
        // Qt dispatches the buses' signals through the application's event machinery.
        logFor("platform").error("session: no Qt application in this process; the screen counts as unlocked");
        return;
    }
    impl_->thread.setObjectName(QStringLiteral("session"));
    impl_->watcher = new LoginWatcher(*impl_);
    impl_->watcher->moveToThread(&impl_->thread);
    impl_->thread.start();
    QMetaObject::invokeMethod(impl_->watcher, "start", Qt::BlockingQueuedConnection);
}

LogindSession::~LogindSession() {
    if (!impl_->watcher) return;
    QMetaObject::invokeMethod(impl_->watcher, "stop", Qt::BlockingQueuedConnection);
    impl_->thread.quit();
    impl_->thread.wait();
    delete impl_->watcher;
    impl_->loginBus.reset();
    impl_->screenSaverBus.reset();
    QDBusConnection::disconnectFromBus(impl_->loginConnectionName);
    QDBusConnection::disconnectFromBus(impl_->screenSaverConnectionName);
}

bool LogindSession::available() const {
    return impl_->loginAvailable || impl_->screenSaverPresent;
}

bool LogindSession::isScreenLocked() {
    Impl& o = *impl_;
    // Fresh answers; a source that does not answer keeps the state its signals brought.
    if (o.loginAvailable && readLockedHint(*o.loginBus, o.sessionPath).value_or(o.lockedHint)) return true;
    // No screen saver on the bus: nothing to ask (the question may come on a network thread).
    if (o.screenSaverPresent)
        return screensaver::readActive(*o.screenSaverBus, callTimeoutMs).value_or(o.screenSaverActive);
    return false;
}

SessionObserverID LogindSession::addLockObserver(LockChangeCallback callback) {
    return impl_->observers.add(std::move(callback));
}

void LogindSession::removeLockObserver(SessionObserverID id) {
    impl_->observers.remove(id);
}

SessionObserverID LogindSession::addWakeObserver(WakeCallback callback) {
    return impl_->wakeObservers.add(std::move(callback));
}

void LogindSession::removeWakeObserver(SessionObserverID id) {
    impl_->wakeObservers.remove(id);
}

}  // namespace tavlin

#include "logind_session.moc"
