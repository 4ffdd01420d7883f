// A stand-in for the login manager on a private bus: one session whose LockedHint a test flips.
//
//   tavlin_login1_stand_in --address ADDRESS [--session-id ID] [--locked] [--refuse] [--locker]
//
// It serves org.freedesktop.login1 with Manager.GetSession (for ID) and Manager.GetSessionByPID (for
// any process), and the session's Id and LockedHint properties, changed by Session.SetLockedHint as
// logind does. On standard input it takes "lock" and "unlock" lines, and "sleep" and "wake" lines that
// send Manager.PrepareForSleep(true) and (false) as around a suspend; it answers "ok" once the signal
// is on its way; it prints "ready" when it owns its name. Session.Lock and
// Manager.Suspend are answered (refused with --refuse) and reported as "called Lock" and
// "called Suspend false" lines. With --locker a taken Lock sets LockedHint after its answer, as a
// locker in the session would.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>

#include <string>

#include "tests/support/login1/stand_in_main.h"

namespace {

using tavlin::standin::say;

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/tavlin");

class Login1 : public QDBusVirtualObject {
  public:
    Login1(QDBusConnection bus, QString sessionID, bool locked, bool refuse, bool locker)
        : bus_(std::move(bus)),
          sessionID_(std::move(sessionID)),
          locked_(locked),
          refuse_(refuse),
          locker_(locker) {}

    void setLocked(bool locked) {
        locked_ = locked;
        QDBusMessage changed =
            QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session")
                << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList{};
        bus_.send(changed);
    }

    void prepareForSleep(bool start) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        signal << start;
        bus_.send(signal);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        const QString member = message.member();
        const QList<QVariant> args = message.arguments();
        QDBusMessage reply;
        if (message.path() == QStringLiteral("/org/freedesktop/login1") &&
            member == QStringLiteral("GetSession")) {
            if (args.value(0).toString() == sessionID_)
                reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
            else
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                                                 QStringLiteral("No session by that id"));
        } else if (message.path() == QStringLiteral("/org/freedesktop/login1") &&
                   member == QStringLiteral("GetSessionByPID")) {
            reply = message.createReply(QVariant::fromValue(QDBusObjectPath(sessionPath)));
        } else if (message.path() == sessionPath && member == QStringLiteral("Get")) {
            const QString name = args.value(1).toString();
            if (name == QStringLiteral("LockedHint"))
                reply = message.createReply(QVariant::fromValue(QDBusVariant(locked_)));
            else if (name == QStringLiteral("Id"))
                reply = message.createReply(QVariant::fromValue(QDBusVariant(sessionID_)));
            else
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownProperty"),
                                                 name);
        } else if ((message.path() == sessionPath && member == QStringLiteral("Lock")) ||
                   (message.path() == QStringLiteral("/org/freedesktop/login1") &&
                    member == QStringLiteral("Suspend"))) {
            std::string line = "called " + member.toStdString();
            if (!args.isEmpty()) line += args.front().toBool() ? " true" : " false";
            say(line.c_str());
            if (refuse_) {
                reply = message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                 QStringLiteral("Permission denied"));
            } else if (member == QStringLiteral("Lock") && locker_) {
                connection.send(message.createReply());
                setLocked(true);
                return true;
            } else {
                reply = message.createReply();
            }
        } else if (message.path() == sessionPath && member == QStringLiteral("SetLockedHint")) {
            reply = message.createReply();
            connection.send(reply);
            setLocked(args.value(0).toBool());
            return true;
        } else {
            return false;
        }
        connection.send(reply);
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

  private:
    QDBusConnection bus_;
    QString sessionID_;
    bool locked_;
    bool refuse_;
    bool locker_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tavlin::standin;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QDBusConnection bus = connectToTestBus(args);
    if (!bus.isConnected()) return 1;
    Login1 login1(bus, valueOf(args, QStringLiteral("--session-id"), QStringLiteral("tavlin-1")),
                  hasFlag(args, QStringLiteral("--locked")), hasFlag(args, QStringLiteral("--refuse")),
                  hasFlag(args, QStringLiteral("--locker")));
    return serve(app, bus, QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                 login1, [&login1](const std::string& command) {
                     if (command == "lock") login1.setLocked(true);
                     if (command == "unlock") login1.setLocked(false);
                     if (command == "sleep") login1.prepareForSleep(true);
                     if (command == "wake") login1.prepareForSleep(false);
                 });
}
