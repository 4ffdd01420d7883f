// The main window's tab switch to the new page's first paint, beside building and painting a page of
// as many plain Qt widgets in the same window, in one run on one coordinator made of the program's
// stand-ins. Target: at most 1.5 times the plain page.
//
//   BM_TabSwitchToFirstPaint      200 switches cycling through the tabs, each a click on the next
//                                 tab's sidebar button (the path a press takes: the old page goes, the
//                                 new one is built, the sidebar refreshed)
//   BM_Baseline_PlainWidgetsPage  200 pages of QLabel, QPushButton, QCheckBox and QFrame in box
//                                 layouts, each in the tree shape of the real page of the same tab
//                                 (same widgets, same nesting, texts, size bounds and hidden parts),
//                                 put where the real page sits and the previous one dropped the same way
//
// How a switch is timed: the window is shown on Qt's off-screen platform (a real platform window
// with a backing store, so paints take the path they take on screen: the queued show of the page,
// the layout request, the update request and the backing store's flush). The clock starts before
// the click and stops when the event loop has delivered the first paint to a widget of the new page
// and finished that update, with the whole page drawn. Forcing a paint (repaint(), grab()) would skip
// the layout and update requests the window really waits for, so neither is used. The figure is wall
// time; the main thread's CPU time per switch is printed beside it.
#include <benchmark/benchmark.h>

#include <time.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QEventLoop>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/window/main_window_sidebar.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "bench/ratio_reporter.h"
#include "bench/stand_in_program.h"

namespace {

using namespace tavlin;

constexpr int switches = 200;

double threadCPUSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The window both benchmarks switch in: shown off screen at 840x560.
MainWindowView& window() {
    static MainWindowView* shared = [] {
        auto* view = new MainWindowView(bench_support::StandInProgram::shared().coordinator(), {});
        view->resize(840, 560);
        view->show();
        return view;
    }();
    return *shared;
}

// Runs the event loop until a widget of `page` (the page itself or one inside it) has been painted
// and the update that painted it is over, then sends the posted events until a pass of them lays out
// and draws nothing more: a page's first paint may come before its nested layouts have settled (their
// requests are posted while the first pass runs) and show it half laid out. False if nothing was
// painted within 10 s.
class FirstPaint final : public QObject {
  public:
    bool await(QWidget* page) {
        page_ = page;
        painted_ = false;
        QEventLoop loop;
        loop_ = &loop;
        QTimer::singleShot(10'000, &loop, &QEventLoop::quit);
        qApp->installEventFilter(this);
        loop.exec();
        loop_ = nullptr;
        for (int pass = 0; painted_ && pass < 100; ++pass) {
            busy_ = false;
            QCoreApplication::sendPostedEvents();
            if (!busy_) break;
        }
        qApp->removeEventFilter(this);
        return painted_;
    }

  protected:
    bool eventFilter(QObject* target, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Paint:
            case QEvent::LayoutRequest:
            case QEvent::UpdateRequest:
                busy_ = true;
                break;
            default:
                return false;
        }
        if (event->type() == QEvent::Paint && !painted_ && loop_ && page_ && target->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(target);
            if (widget == page_ || page_->isAncestorOf(widget)) {
                painted_ = true;
                // The loop returns once the update delivering this paint has drawn the rest.
                loop_->quit();
            }
        }
        return false;
    }

  private:
    QPointer<QWidget> page_;
    QEventLoop* loop_ = nullptr;
    bool painted_ = false;
    bool busy_ = false;
};

// Times `doSwitch` (which returns the new page) to the page's first paint, once per iteration.
template <typename Switch>
void timeSwitches(benchmark::State& state, Switch doSwitch) {
    FirstPaint firstPaint;
    double cpu = 0;
    for (auto _ : state) {
        const double cpuBefore = threadCPUSeconds();
        const auto before = std::chrono::steady_clock::now();
        QWidget* page = doSwitch();
        if (!firstPaint.await(page)) {
            state.SkipWithError("the new page was not painted within 10 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count());
        cpu += threadCPUSeconds() - cpuBefore;
    }
    state.counters["cpu_ms_per_switch"] = benchmark::Counter(cpu * 1000 / double(state.iterations()));
}

MainTab tabAfter(MainTab tab) {
    return allMainTabs[(static_cast<size_t>(tab) + 1) % allMainTabs.size()];
}

// ---- the plain page ----

// The tree of a real page's widgets, as plain widgets are built from it.
struct Shape {
    enum class Kind { container, label, button, check, frame } kind = Kind::frame;
    bool horizontal = false;
    bool hidden = false;
    bool wordWrap = false;
    QString text;
    QSize minimum;
    QSize maximum;
    // Of a scroll area, whose one child is what it scrolls.
    Qt::ScrollBarPolicy verticalBar = Qt::ScrollBarAsNeeded;
    Qt::ScrollBarPolicy horizontalBar = Qt::ScrollBarAsNeeded;
    std::vector<Shape> children;
};

// The widgets a widget holds, in creation order, leaving windows out.
std::vector<QWidget*> childWidgets(QWidget* widget) {
    std::vector<QWidget*> out;
    for (QObject* child : widget->children())
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) out.push_back(static_cast<QWidget*>(child));
    return out;
}

Shape shapeOf(QWidget* widget) {
    Shape shape;
    shape.hidden = widget->isHidden();
    shape.minimum = widget->minimumSize();
    shape.maximum = widget->maximumSize();
    // A scroll area inside a page counts by what it scrolls; its bars and viewport are Qt's own.
    const auto children = [&] {
        if (auto* area = qobject_cast<QScrollArea*>(widget)) {
            shape.verticalBar = area->verticalScrollBarPolicy();
            shape.horizontalBar = area->horizontalScrollBarPolicy();
            return area->widget() ? std::vector<QWidget*>{area->widget()} : std::vector<QWidget*>{};
        }
        return childWidgets(widget);
    }();
    if (!children.empty()) {
        shape.kind = Shape::Kind::container;
        shape.horizontal = qobject_cast<QHBoxLayout*>(widget->layout()) != nullptr;
        for (QWidget* child : children) shape.children.push_back(shapeOf(child));
    } else if (auto* label = qobject_cast<QLabel*>(widget)) {
        shape.kind = Shape::Kind::label;
        shape.text = label->text();
        shape.wordWrap = label->wordWrap();
    } else if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
        shape.kind = button->isCheckable() ? Shape::Kind::check : Shape::Kind::button;
        shape.text = button->text();
    }
    return shape;
}

int widgetCount(const Shape& shape) {
    int count = 1;
    for (const auto& child : shape.children) count += widgetCount(child);
    return count;
}

QWidget* buildPlain(const Shape& shape, QWidget* parent) {
    QWidget* widget = nullptr;
    switch (shape.kind) {
        case Shape::Kind::container: {
            widget = new QFrame(parent);
            QBoxLayout* layout = shape.horizontal ? static_cast<QBoxLayout*>(new QHBoxLayout(widget))
                                                  : static_cast<QBoxLayout*>(new QVBoxLayout(widget));
            for (const auto& child : shape.children) layout->addWidget(buildPlain(child, widget));
            break;
        }
        case Shape::Kind::label: {
            auto* label = new QLabel(shape.text, parent);
            label->setWordWrap(shape.wordWrap);
            widget = label;
            break;
        }
        case Shape::Kind::button:
            widget = new QPushButton(shape.text, parent);
            break;
        case Shape::Kind::check:
            widget = new QCheckBox(shape.text, parent);
            break;
        case Shape::Kind::frame: {
            auto* frame = new QFrame(parent);
            frame->setFrameShape(QFrame::StyledPanel);
            widget = frame;
            break;
        }
    }
    widget->setMinimumSize(shape.minimum);
    widget->setMaximumSize(shape.maximum);
    if (shape.hidden) widget->setHidden(true);
    return widget;
}

// A page's scroll area, its bars as the real page has them, with the plain tree in it.
QWidget* buildPlainPage(const Shape& page, QWidget* parent) {
    auto* area = new QScrollArea(parent);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setVerticalScrollBarPolicy(page.verticalBar);
    area->setHorizontalScrollBarPolicy(page.horizontalBar);
    area->setWidget(buildPlain(page.children.front(), nullptr));
    return area;
}

// The shape of every tab's page as the window builds it, taken once.
const std::map<MainTab, Shape>& pageShapes() {
    static const auto shapes = [] {
        std::map<MainTab, Shape> out;
        auto& view = window();
        for (MainTab tab : allMainTabs) {
            view.selectTab(tab);
            FirstPaint().await(view.currentPage());
            out[tab] = shapeOf(view.currentPage());
        }
        for (const auto& [tab, shape] : out)
            std::printf("page %-9s %d widgets\n", std::string(rawValue(tab)).c_str(), widgetCount(shape));
        return out;
    }();
    return shapes;
}

void BM_TabSwitchToFirstPaint(benchmark::State& state) {
    pageShapes();
    auto& view = window();
    timeSwitches(state, [&view] {
        view.tabButton(tabAfter(view.selectedTab()))->click();
        return view.currentPage();
    });
}
BENCHMARK(BM_TabSwitchToFirstPaint)->UseManualTime()->Iterations(switches)->Unit(benchmark::kMillisecond);

void BM_Baseline_PlainWidgetsPage(benchmark::State& state) {
    const auto& shapes = pageShapes();
    auto& view = window();
    // The plain pages take the real page's place in the window's detail area.
    QWidget* real = view.currentPage();
    QWidget* detail = real->parentWidget();
    real->hide();
    MainTab tab = view.selectedTab();
    QWidget* page = nullptr;
    timeSwitches(state, [&] {
        if (page) {
            page->hide();
            detail->layout()->removeWidget(page);
            page->deleteLater();
        }
        tab = tabAfter(tab);
        page = buildPlainPage(shapes.at(tab), detail);
        detail->layout()->addWidget(page);
        return page;
    });
    if (page) {
        detail->layout()->removeWidget(page);
        delete page;
    }
    real->show();
}
BENCHMARK(BM_Baseline_PlainWidgetsPage)->UseManualTime()->Iterations(switches)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    MotionPreference::setProvider([] { return true; });
    const std::string suffix = "/iterations:" + std::to_string(switches) + "/manual_time";
    return bench_support::runWithRatios(argc, argv,
                                        {{"tab switch / plain widgets page (to first paint)",
                                          "BM_TabSwitchToFirstPaint" + suffix,
                                          "BM_Baseline_PlainWidgetsPage" + suffix, 1.5}});
}
