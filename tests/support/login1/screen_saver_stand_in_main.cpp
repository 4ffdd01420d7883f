// A stand-in for the desktop's screen saver on a private bus, whose active state a test flips.
//
//   tavlin_screen_saver_stand_in --address ADDRESS [--active]
//
// It serves org.freedesktop.ScreenSaver at /org/freedesktop/ScreenSaver: GetActive, and the
// ActiveChanged signal when the state changes. On standard input it takes "activate" and
// "deactivate" lines and answers "ok" once the signal is on its way; it prints "ready" when it owns
// its name.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>

#include "tests/support/login1/stand_in_main.h"

namespace {

const QString servicePath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString serviceInterface = QStringLiteral("org.freedesktop.ScreenSaver");

class ScreenSaver : public QDBusVirtualObject {
  public:
    ScreenSaver(QDBusConnection bus, bool active) : bus_(std::move(bus)), active_(active) {}

    void setActive(bool active) {
        if (active == active_) return;
        active_ = active;
        QDBusMessage changed =
            QDBusMessage::createSignal(servicePath, serviceInterface, QStringLiteral("ActiveChanged"));
        changed << active;
        bus_.send(changed);
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        if (message.path() != servicePath || message.member() != QStringLiteral("GetActive")) return false;
        connection.send(message.createReply(active_));
        return true;
    }

    QString introspect(const QString&) const override { return {}; }

  private:
    QDBusConnection bus_;
    bool active_;
};

}  // namespace

int main(int argc, char** argv) {
    using namespace tavlin::standin;
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    QDBusConnection bus = connectToTestBus(args);
    if (!bus.isConnected()) return 1;
    ScreenSaver saver(bus, hasFlag(args, QStringLiteral("--active")));
    return serve(app, bus, QStringLiteral("org.freedesktop.ScreenSaver"), servicePath, saver,
                 [&saver](const std::string& command) {
                     if (command == "activate") saver.setActive(true);
                     if (command == "deactivate") saver.setActive(false);
                 });
}
