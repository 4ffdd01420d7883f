// A window of ordinary Qt widgets with accessibility forced on, for the tests that read other
// programs' elements over AT-SPI. Once shown it prints one line per widget, "NAME x y" with the
// widget's centre in global coordinates, then "ready", and runs until it is stopped. It prints
// "triggered TEXT" when a menu item runs and "slider VALUE" when the slider's value changes.

#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdio>

namespace {

void say(const QString& line) {
    std::printf("%s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle("Tavlin accessibility test");

    QMenu* edit = window.menuBar()->addMenu("Edit");
    edit->addAction("Undo")->setShortcut(QKeySequence("Ctrl+Z"));
    edit->addAction("Redo")->setShortcut(QKeySequence("Ctrl+Shift+Z"));
    QMenu* view = window.menuBar()->addMenu("View");
    view->addAction("Zoom In")->setShortcut(QKeySequence("Ctrl+="));
    view->addAction("Zoom Out")->setShortcut(QKeySequence("Ctrl+-"));

    auto* central = new QWidget;
    auto* layout = new QVBoxLayout(central);
    auto* field = new QLineEdit;
    field->setAccessibleName("Name");
    auto* password = new QLineEdit;
    password->setEchoMode(QLineEdit::Password);
    password->setAccessibleName("Password");
    auto* area = new QPlainTextEdit("hello world");
    area->setAccessibleName("Notes");
    auto* slider = new QSlider(Qt::Horizontal);
    slider->setRange(0, 100);
    slider->setValue(10);
    slider->setAccessibleName("Timeline");
    auto* scroll = new QScrollArea;
    scroll->setWidget(new QWidget);
    scroll->widget()->setMinimumSize(800, 800);
    scroll->setMinimumHeight(60);
    auto* button = new QPushButton("Play");
    // The slider lies at the foot of the window, where players keep their timelines.
    for (QWidget* w : {static_cast<QWidget*>(field), static_cast<QWidget*>(password), static_cast<QWidget*>(area),
                       static_cast<QWidget*>(scroll), static_cast<QWidget*>(button), static_cast<QWidget*>(slider)})
        layout->addWidget(w);
    for (QMenu* menu : {edit, view})
        for (QAction* action : menu->actions())
            QObject::connect(action, &QAction::triggered, [action] { say("triggered " + action->text()); });
    QObject::connect(slider, &QSlider::valueChanged, [](int value) { say("slider " + QString::number(value)); });
    window.setCentralWidget(central);
    window.setGeometry(100, 100, 600, 500);
    window.show();
    area->setFocus();
    QTextCursor cursor = area->textCursor();
    cursor.setPosition(6);
    cursor.setPosition(11, QTextCursor::KeepAnchor);
    area->setTextCursor(cursor);

    QTimer::singleShot(300, [&] {
        const std::pair<const char*, QWidget*> widgets[] = {{"field", field},   {"password", password},
                                                            {"area", area},     {"slider", slider},
                                                            {"scroll", scroll}, {"button", button}};
        for (const auto& [name, w] : widgets) {
            const QPoint centre = w->mapToGlobal(w->rect().center());
            std::printf("%s %d %d\n", name, centre.x(), centre.y());
        }
        std::printf("ready\n");
        std::fflush(stdout);
    });
    return app.exec();
}
