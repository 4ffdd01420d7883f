#include "platform/dbus/logind_power.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>

#include <atomic>
#include <utility>

#include "base/logger.h"
#include "platform/dbus/buses.h"
#include "platform/dbus/login1.h"

namespace tavlin {

namespace {

// Long enough for a login manager that asks its policy service first.
constexpr int callTimeoutMs = 5000;

// A private connection for one request, closed when it goes.
class BusLink {
  public:
    explicit BusLink(const std::optional<std::string>& address) {
        static std::atomic<int> links{0};
        name_ = QStringLiteral("tavlin-power-%1").arg(links++);
        bus_.emplace(buses::open(address, QDBusConnection::SystemBus, name_));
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
    if (buses::nobodyOwnsTheName(reply)) return {false, PosixPower::noLoginManagerError};
    if (reply.type() == QDBusMessage::ErrorMessage) {
        const QString text = reply.errorMessage().isEmpty() ? reply.errorName() : reply.errorMessage();
        return {false, "the login manager refused: " + text.toStdString()};
    }
    return {false, "the login manager did not answer"};
}

PowerActionResult accepted(const QDBusMessage& reply) {
    if (reply.type() == QDBusMessage::ReplyMessage) return {true, std::nullopt};
    return refused(reply);
}

// Session.Lock on this process's session; ok when the login manager took it.
PowerActionResult askToLock(const std::optional<std::string>& address) {
    BusLink link(address);
    if (!link.bus().isConnected()) return {false, PosixPower::noLoginManagerError};
    const QDBusMessage found = login1::findOwnSession(link.bus(), callTimeoutMs);
    const QDBusReply<QDBusObjectPath> session(found);
    if (!session.isValid()) return refused(found);
    const QDBusMessage lock = QDBusMessage::createMethodCall(
        login1::service, session.value().path(), login1::sessionInterface, QStringLiteral("Lock"));
    return accepted(link.bus().call(lock, QDBus::Block, callTimeoutMs));
}

}  // namespace

const char* const LogindPower::noScreenLockerError = "no screen locker";

LogindPower::LogindPower() : LogindPower(Options{}) {}

LogindPower::LogindPower(Options options) : options_(std::move(options)), names_(options_.name) {
    if (!options_.clock) options_.clock = Clock::system();
}

std::string LogindPower::computerName() {
    return names_.computerName();
}

PowerActionResult LogindPower::lockScreen() {
    PowerActionResult result = askToLock(options_.busAddress);
    // The login manager only signals whatever locker the session has, if any: the lock is done once
    // the session reports it.
    if (result.ok && !(options_.session && waitUntilScreenLocked(*options_.session, *options_.clock,
                                                                 options_.lockWaitSeconds)))
        result = {false, noScreenLockerError};
    if (!result.ok) logFor("platform").notice("power: lock not done: " + *result.error);
    return result;
}

PowerActionResult LogindPower::sleep() {
    BusLink link(options_.busAddress);
    if (!link.bus().isConnected()) return {false, PosixPower::noLoginManagerError};
    // No interaction: nobody sits at the computer to answer a password prompt.
    PowerActionResult result =
        accepted(login1::callManager(link.bus(), QStringLiteral("Suspend"), false, callTimeoutMs));
    if (!result.ok) logFor("platform").notice("power: sleep not done: " + *result.error);
    return result;
}

}  // namespace tavlin
