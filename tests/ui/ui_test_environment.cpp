#include "tests/ui/ui_test_environment.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "TavlinMac/ui/components/page_widgets.h"
#include "TavlinMac/ui/components/tl_components.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "base/main_thread.h"
#include "platform/qt/qt_main_actor.h"

// Qt on X asks D-Bus whether a status-notifier host runs; libdbus keeps that connection's allocation
// for the life of the process, freed by nobody at exit by design of that library. Likewise the font
// patterns fontconfig builds when Qt first looks for a fallback font (Chinese text in a dialog) stay
// in Qt's font database until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libfontconfig.so\n";
}

namespace tavlin {

namespace {

std::shared_ptr<QtMainActor> mainActor;

// The program's full path, looked up on PATH (the child is started without a search).
std::string onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return name;
}

// A helper program (the X server, the tray host) found on PATH.
std::unique_ptr<ChildProcess> startHelper(std::vector<std::string> arguments) {
    arguments[0] = onPath(arguments[0]);
    return std::make_unique<ChildProcess>(std::move(arguments));
}

// Stops a helper by its pid: SIGTERM lets the X server remove its lock file; the helper is killed
// only when it does not end.
void stopHelper(std::unique_ptr<ChildProcess>& helper) {
    if (!helper) return;
    helper->signal(SIGTERM);
    helper->waitForExit(5);
    helper.reset();
}

// Without its display no ui test means anything: the run stops instead of skipping them all.
[[noreturn]] void abortRun(const std::string& why) {
    std::fprintf(stderr, "ui tests: %s\n", why.c_str());
    std::exit(1);
}

class UiEnvironment final : public ::testing::Environment {
  public:
    void SetUp() override {
        // Xvfb picks a free display number and writes it once it accepts clients.
        display_ = startHelper(std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0",
                                                        "1280x800x24", "-nolisten", "tcp", "-noreset"});
        auto number = display_->waitForLine("", 30);
        if (!number) abortRun("Xvfb did not start (scripts/install-deps.sh installs it)");
        ::setenv("DISPLAY", (":" + *number).c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
        static int argc = 1;
        static char name[] = "ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
        QApplication::setQuitOnLastWindowClosed(false);
        mainActor = std::make_shared<QtMainActor>();
        MainThread::install(mainActor);
        // The expected texts are the English ones, whatever the machine's locale.
        LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
    }

    void TearDown() override {
        mainActor.reset();
        app_.reset();
        stopHelper(display_);
    }

  private:
    std::unique_ptr<ChildProcess> display_;
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] auto* const environment = ::testing::AddGlobalTestEnvironment(new UiEnvironment);

}  // namespace

bool processEventsUntil(const std::function<bool()>& condition, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::shared_ptr<QtMainActor> uiMainActor() {
    return mainActor;
}

TrayHost::TrayHost() {
    // It finds the display through DISPLAY, which the environment set for the whole process.
    trayer_ = startHelper({"trayer", "--edge", "top"});
    ready_ =
        trayer_->started() && processEventsUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); });
}

TrayHost::~TrayHost() {
    stopHelper(trayer_);
    processEventsUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }, std::chrono::seconds(5));
}

bool hasInk(const QImage& image) {
    if (image.isNull()) return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    const QRgb first = rgb.pixel(0, 0);
    for (int y = 0; y < rgb.height(); ++y)
        for (int x = 0; x < rgb.width(); ++x)
            if (rgb.pixel(x, y) != first) return true;
    return false;
}

QImage drawnCharacter(char32_t codePoint, const QFont& font) {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::black);
    painter.drawText(QRect(0, 0, 40, 40), Qt::AlignCenter, QString::fromUcs4(&codePoint, 1));
    return image;
}

std::vector<std::string> boxedCharacters(const QWidget& root) {
    std::vector<std::string> boxed;
    for (const auto* label : root.findChildren<const QLabel*>()) {
        if (!label->isVisibleTo(&root)) continue;
        QFont font = label->font();
        font.setPixelSize(26);
        const QImage box = drawnCharacter(U'\U0010FFFD', font);
        for (char32_t c : label->text().toStdU32String())
            if (c > 0x7F && c != U'\u00A0' && drawnCharacter(c, font) == box)
                boxed.push_back(QString::fromUcs4(&c, 1).toStdString());
    }
    return boxed;
}

std::vector<std::string> cutTexts(const QWidget& root) {
    std::vector<std::string> cut;
    auto shown = [&root](const QWidget* widget) { return widget == &root || widget->isVisibleTo(&root); };
    QList<const QLabel*> labels = root.findChildren<const QLabel*>();
    if (auto* self = qobject_cast<const QLabel*>(&root)) labels.prepend(self);
    for (const QLabel* label : labels) {
        if (!shown(label) || label->text().isEmpty()) continue;
        const QRect room = label->contentsRect();
        bool fits = true;
        if (auto* elided = dynamic_cast<const ElidedLabel*>(label))
            fits = elided->text() == elided->fullText();
        else if (label->wordWrap())
            fits = label->heightForWidth(label->width()) <= label->height();
        else
            fits = label->fontMetrics().horizontalAdvance(label->text()) <= room.width() &&
                   label->fontMetrics().height() <= room.height();
        if (!fits) cut.push_back(label->text().toStdString());
    }
    // Buttons and pills draw their text whole only at their size hint.
    auto cutBelowHint = [&](const QWidget* widget, const QString& text) {
        if (!shown(widget) || text.isEmpty()) return;
        if (widget->sizeHint().width() > widget->width() || widget->sizeHint().height() > widget->height())
            cut.push_back(text.toStdString());
    };
    for (const QAbstractButton* button : root.findChildren<const QAbstractButton*>())
        cutBelowHint(button, button->text());
    // The pill has no meta-object of its own, so it is told from other widgets by its C++ type.
    for (const QWidget* widget : root.findChildren<const QWidget*>())
        if (auto* pill = dynamic_cast<const TLPillBadge*>(widget)) cutBelowHint(pill, pill->text());
    return cut;
}

bool writeReviewPicture(QWidget& widget, const std::string& name) {
    const std::filesystem::path dir(TAVLIN_REVIEW_DIR);
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    return widget.grab().save(QString::fromStdString((dir / name).string()), "PNG");
}

}  // namespace tavlin
