#include "platform/dbus/logind_session.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QThread>
#include <QVariantMap>

#include <atomic>

#include "base/logger.h"
#include "platform/dbus/login1.h"
#include "platform/observer_registry.h"

namespace tavlin {

namespace {

const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// A login manager that does not answer in this time counts as absent, or keeps the last known state.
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

// Lives on the session thread: the bus delivers the change signals there.
class LoginWatcher : public QObject {
    Q_OBJECT
  public:
    explicit LoginWatcher(LogindSession::Impl& owner) : owner_(owner) {}

  public slots:
    void start();
    void stop();
    void propertiesChanged(const QString& interface, const QVariantMap& changed,
                           const QStringList& invalidated);

  private:
    LogindSession::Impl& owner_;
};

struct LogindSession::Impl {
    std::optional<std::string> busAddress;
    QString connectionName;
    std::optional<QDBusConnection> bus;  // used on the session thread and, for reads, by any caller
    QString sessionPath;                 // set once on the session thread before construction returns
    std::atomic<bool> available{false};
    std::atomic<bool> locked{false};
    ObserverRegistry<bool> observers;
    QThread thread;
    LoginWatcher* watcher = nullptr;

    // Takes a state read from the bus; tells the observers when it changed.
    void update(bool nowLocked) {
        if (locked.exchange(nowLocked) != nowLocked) observers.notify(nowLocked);
    }
};

void LoginWatcher::start() {
    LogindSession::Impl& o = owner_;
    static std::atomic<int> connections{0};
    o.connectionName = QStringLiteral("tavlin-login1-%1").arg(connections++);
    o.bus = o.busAddress
                ? QDBusConnection::connectToBus(QString::fromStdString(*o.busAddress), o.connectionName)
                : QDBusConnection::connectToBus(QDBusConnection::SystemBus, o.connectionName);
    if (!o.bus->isConnected()) {
        logFor("platform").notice("session: the system bus is not reachable; the screen counts as unlocked");
        return;
    }
    // The process's own session: the one it was started in, else the one its process belongs to.
    if (const QDBusReply<QDBusObjectPath> own = login1::findOwnSession(*o.bus, callTimeoutMs); own.isValid())
        o.sessionPath = own.value().path();
    if (o.sessionPath.isEmpty()) {
        logFor("platform")
            .notice("session: no login manager knows this session; the screen counts as unlocked");
        return;
    }
    // Subscribe before the first read, so that no change falls between the two.
    o.bus->connect(login1::service, o.sessionPath, propertiesInterface, QStringLiteral("PropertiesChanged"),
                   this, SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
    o.locked = readLockedHint(*o.bus, o.sessionPath).value_or(false);
    o.available = true;
}

void LoginWatcher::stop() {
    LogindSession::Impl& o = owner_;
    if (!o.bus) return;
    o.bus->disconnect(login1::service, o.sessionPath, propertiesInterface,
                      QStringLiteral("PropertiesChanged"), this,
                      SLOT(propertiesChanged(QString, QVariantMap, QStringList)));
}

void LoginWatcher::propertiesChanged(const QString& interface, const QVariantMap& changed,
                                     const QStringList& invalidated) {
    if (interface != login1::sessionInterface) return;
    LogindSession::Impl& o = owner_;
    const auto value = changed.constFind(QStringLiteral("LockedHint"));
    if (value != changed.constEnd()) {
        if (value->typeId() == QMetaType::Bool) o.update(value->toBool());
    } else if (invalidated.contains(QStringLiteral("LockedHint"))) {
        if (const auto read = readLockedHint(*o.bus, o.sessionPath)) o.update(*read);
    }
}

LogindSession::LogindSession(std::optional<std::string> busAddress) : impl_(std::make_unique<Impl>()) {
    impl_->busAddress = std::move(busAddress);
    if (!QCoreApplication::instance()) {
        // Qt dispatches the bus's signals through the application's event machinery.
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
    impl_->bus.reset();
    QDBusConnection::disconnectFromBus(impl_->connectionName);
}

bool LogindSession::available() const {
    return impl_->available;
}

bool LogindSession::isScreenLocked() {
    if (!impl_->available) return false;
    // A fresh answer; a login manager that does not answer leaves the state the signals brought.
    if (const auto read = readLockedHint(*impl_->bus, impl_->sessionPath)) return *read;
    return impl_->locked;
}

SessionObserverID LogindSession::addLockObserver(LockChangeCallback callback) {
    return impl_->observers.add(std::move(callback));
}

void LogindSession::removeLockObserver(SessionObserverID id) {
    impl_->observers.remove(id);
}

}  // namespace tavlin

#include "logind_session.moc"
