#include "platform/dbus/logind_power.h"

#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <atomic>
#include <cstdlib>
#include <utility>

#include "base/logger.h"

namespace tavlin {

namespace {

const QString login1Service = QStringLiteral("org.freedesktop.login1");
const QString login1Path = QStringLiteral("/org/freedesktop/login1");
const QString managerInterface = QStringLiteral("org.freedesktop.login1.Manager");
const QString sessionInterface = QStringLiteral("org.freedesktop.login1.Session");
// Long enough for a login manager that asks its policy service first.
constexpr int callTimeoutMs = 5000;

// A private connection for one request, closed when it goes.
class BusLink {
  public:
    explicit BusLink(const std::optional<std::string>& address) {
        static std::atomic<int> links{0};
        name_ = QStringLiteral("tavlin-power-%1").arg(links++);
        bus_.emplace(address ? QDBusConnection::connectToBus(QString::fromStdString(*address), name_)
                             : QDBusConnection::connectToBus(QDBusConnection::SystemBus, name_));
    }
    ~BusLink() {
        bus_.reset();
        QDBusConnection::disconnectFromBus(name_);
    }
    BusLink(const BusLink&) = delete;
    BusLink& operator=(const BusLink&) = delete;

    QDBusConnection& bus() { return *bus_; }

  private:
    QString name_;
    std::optional<QDBusConnection> bus_;
};

// The error of a call the login manager did not accept.
PowerActionResult refused(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString name = reply.errorName();
        if (name == QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown") ||
            name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"))
            return {false, PosixPower::noLoginManagerError};
        const QString text = reply.errorMessage().isEmpty() ? name : reply.errorMessage();
        return {false, "the login manager refused: " + text.toStdString()};
    }
    return {false, "the login manager did not answer"};
}

PowerActionResult accepted(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {true, std::nullopt};
    return refused(reply);
}

QDBusMessage callManager(QDBusConnection& bus, const QString& method, const QVariant& argument) {
    QDBusMessage call = QDBusMessage::createMethodCall(login1Service, login1Path, managerInterface, method);
    call << argument;
    return bus.call(call, QDBus::Block, callTimeoutMs);
}

}  // namespace

LogindPower::LogindPower() : LogindPower(Options{}) {}

LogindPower::LogindPower(Options options) : options_(std::move(options)), names_(options_.name) {}

std::string LogindPower::computerName() {
    return names_.computerName();
}

PowerActionResult LogindPower::lockScreen() {
    BusLink link(options_.busAddress);
    if (!link.bus().isConnected()) return {false, PosixPower::noLoginManagerError};
    // The session the process was started in, else the one its process belongs to.
    QDBusMessage found;
    if (const char* id = std::getenv("XDG_SESSION_ID"); id && *id)
        found = callManager(link.bus(), QStringLiteral("GetSession"), QString::fromUtf8(id));
    if (found.type() != QDBusMessage::ReplyMessage)
        found =
            callManager(link.bus(), QStringLiteral("GetSessionByPID"), QVariant::fromValue(uint(::getpid())));
    const QDBusReply<QDBusObjectPath> session(found);
    if (!session.isValid()) return refused(found);
    const QDBusMessage lock = QDBusMessage::createMethodCall(login1Service, session.value().path(),
                                                             sessionInterface, QStringLiteral("Lock"));
    PowerActionResult result = accepted(link.bus().call(lock, QDBus::Block, callTimeoutMs));
    if (!result.ok) logFor("platform").notice("power: lock not done: " + *result.error);
    return result;
}

PowerActionResult LogindPower::sleep() {
    BusLink link(options_.busAddress);
    if (!link.bus().isConnected()) return {false, PosixPower::noLoginManagerError};
    // No interaction: nobody sits at the computer to answer a password prompt.
    PowerActionResult result = accepted(callManager(link.bus(), QStringLiteral("Suspend"), false));
    if (!result.ok) logFor("platform").notice("power: sleep not done: " + *result.error);
    return result;
}

}  // namespace tavlin
