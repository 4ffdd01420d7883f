// A stand-in for the login manager on a private bus: one session whose LockedHint a test flips.
//
//   tavlin_login1_stand_in --address ADDRESS [--session-id ID] [--locked]
//
// It serves org.freedesktop.login1 with Manager.GetSession (for ID) and Manager.GetSessionByPID (for
// any process), and the session's Id and LockedHint properties, changed by Session.SetLockedHint as
// logind does. On standard input it takes "lock" and "unlock" lines, and answers "ok" once the
// change signal is on its way; it prints "ready" when it owns its name. Session.Lock and
// Manager.Suspend are answered (refused with --refuse) and reported as "called Lock" and
// "called Suspend false" lines.
#include <unistd.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>

#include <cstdio>
#include <string>

namespace {

const QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/tavlin");

void say(const char* line) {
    std::printf("%s\n", line);
    std::fflush(stdout);
}

class Login1 : public QDBusVirtualObject {
  public:
    Login1(QDBusConnection bus, QString sessionID, bool locked, bool refuse)
        : bus_(std::move(bus)), sessionID_(std::move(sessionID)), locked_(locked), refuse_(refuse) {}

    void setLocked(bool locked) {
        locked_ = locked;
        QDBusMessage changed =
            QDBusMessage::createSignal(sessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                       QStringLiteral("PropertiesChanged"));
        changed << QStringLiteral("org.freedesktop.login1.Session")
                << QVariantMap{{QStringLiteral("LockedHint"), locked}} << QStringList{};
        bus_.send(changed);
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
            reply = refuse_
                        ? message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
                                                   QStringLiteral("Permission denied"))
                        : message.createReply();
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
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString address, sessionID = QStringLiteral("tavlin-1");
    bool locked = false;
    bool refuse = false;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--address") && i + 1 < args.size())
            address = args[++i];
        else if (args[i] == QStringLiteral("--session-id") && i + 1 < args.size())
            sessionID = args[++i];
        else if (args[i] == QStringLiteral("--locked"))
            locked = true;
        else if (args[i] == QStringLiteral("--refuse"))
            refuse = true;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(address, QStringLiteral("stand-in"));
    if (!bus.isConnected()) {
        std::fprintf(stderr, "stand-in: cannot connect to %s\n", qPrintable(address));
        return 1;
    }
    Login1 login1(bus, sessionID, locked, refuse);
    if (!bus.registerVirtualObject(QStringLiteral("/org/freedesktop/login1"), &login1,
                                   QDBusConnection::SubPath) ||
        !bus.registerService(QStringLiteral("org.freedesktop.login1"))) {
        std::fprintf(stderr, "stand-in: cannot serve org.freedesktop.login1\n");
        return 1;
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char chunk[256];
        const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
        if (got <= 0) {
            app.quit();  // the test went away
            return;
        }
        pending.append(chunk, size_t(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            if (command == "lock") login1.setLocked(true);
            if (command == "unlock") login1.setLocked(false);
            // The bus handles this connection's messages in order: once it answers, the signal is out.
            bus.call(QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")));
            say("ok");
        }
    });
    say("ready");
    return app.exec();
}
