// The program's delegate with its real server on loopback, under a tray host: the status item, its
// menu, the service it pauses and resumes, the main window it opens and the quit that stops the
// coordinator once.
#include "TavlinMac/ui/panel/status_item.h"

#include <gtest/gtest.h>

#include <set>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QTimer>
#include <chrono>
#include <future>

#include "TavlinMac/api/api_router.h"
#include "TavlinMac/app/app_delegate.h"
#include "TavlinMac/app/app_service_factory.h"
#include "TavlinMac/app/unavailable_services.h"
#include "TavlinMac/ui/design/status_icon.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/panel/menu_bar_panel_view.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_controller.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "TavlinMac/ui/window/root_window_view.h"
#include "kit/constants.h"
#include "platform/qt/qt_main_actor.h"
#include "tests/support/loopback_port.h"
#include "tests/support/simulated_phone.h"
#include "tests/support/temp_dir.h"
#include "tests/ui/ui_test_environment.h"
#include "tests/ui/x_click.h"

namespace tavlin {
namespace {

// The real server, with its stops counted.
class CountingServer final : public CoordinatorServer {
  public:
    explicit CountingServer(std::shared_ptr<CoordinatorServer> inner) : inner_(std::move(inner)) {}

    void start(uint16_t tcpPort, uint16_t udpPort, bool enableBonjour, int attempts, int retryDelayMs,
               std::function<void(StartOutcome)> done) override {
        inner_->start(tcpPort, udpPort, enableBonjour, attempts, retryDelayMs, std::move(done));
    }
    void stop() override {
        ++stops;
        inner_->stop();
    }
    uint64_t packetsReceived() override { return inner_->packetsReceived(); }
    void setCapturePreference(ScreenCapturePreference p) override { inner_->setCapturePreference(p); }
    void setAllowRemoteScreenshots(bool allow) override { inner_->setAllowRemoteScreenshots(allow); }
    void setAllowRemoteFileBrowsing(bool allow) override { inner_->setAllowRemoteFileBrowsing(allow); }
    void setOnActivity(NetworkServer::ActivityCallback c) override { inner_->setOnActivity(std::move(c)); }
    void setOnSensitiveActivity(NetworkServer::SensitiveActivityCallback c) override {
        inner_->setOnSensitiveActivity(std::move(c));
    }
    void broadcastMicState(const WirelessMicService::StatusSnapshot& s) override {
        inner_->broadcastMicState(s);
    }
    void broadcastMicDemand(bool active) override { inner_->broadcastMicDemand(active); }
    void broadcastCameraState(const WirelessCameraService::StatusSnapshot& s) override {
        inner_->broadcastCameraState(s);
    }
    void broadcastCameraDemand(bool active) override { inner_->broadcastCameraDemand(active); }
    void frontAppChanged(const FrontAppSnapshot& app) override { inner_->frontAppChanged(app); }
    void updateSessionMode(const SessionSecurityState& s) override { inner_->updateSessionMode(s); }

    int stops = 0;

  private:
    std::shared_ptr<CoordinatorServer> inner_;
};

// The program's own factory, handing out the counting server.
class CountingFactory final : public CoordinatorServiceFactory {
  public:
    explicit CountingFactory(AppServiceFactory::Hooks hooks) : inner_(std::move(hooks)) {}

    std::shared_ptr<DeviceStore> makeDeviceStore(const std::optional<std::filesystem::path>& d) override {
        return inner_.makeDeviceStore(d);
    }
    std::shared_ptr<ClipboardService> makeClipboardService() override {
        return inner_.makeClipboardService();
    }
    std::shared_ptr<ScreenCaptureService> makeScreenCaptureService(
        const std::filesystem::path& d, std::shared_ptr<ClipboardService> c) override {
        return inner_.makeScreenCaptureService(d, std::move(c));
    }
    std::shared_ptr<MacMediaService> makeMacMediaService() override { return inner_.makeMacMediaService(); }
    std::shared_ptr<MacFileService> makeMacFileService() override { return inner_.makeMacFileService(); }
    std::shared_ptr<AppCatalogService> makeAppCatalogService(const std::filesystem::path& d) override {
        return inner_.makeAppCatalogService(d);
    }
    std::shared_ptr<FrontAppWatcher> makeFrontAppMonitor() override { return inner_.makeFrontAppMonitor(); }
    Engine makeInjectionEngine(bool preLogin) override { return inner_.makeInjectionEngine(preLogin); }
    std::shared_ptr<LoginItemService> makeLoginItemService() override {
        return inner_.makeLoginItemService();
    }
    std::shared_ptr<CoordinatorServer> makeNetworkServer(const ServerParts& parts) override {
        server = std::make_shared<CountingServer>(inner_.makeNetworkServer(parts));
        return server;
    }

    std::shared_ptr<CountingServer> server;

  private:
    AppServiceFactory inner_;
};

double unixNow() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::vector<std::string> titles(const QMenu& menu) {
    std::vector<std::string> out;
    for (auto* action : menu.actions())
        out.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    return out;
}

// The program's launch in this process: the delegate over the program's own services, with a test
// port and a state directory of the test's, so no window opens at launch.
class DelegateRig {
  public:
    explicit DelegateRig(std::vector<std::string> extraArguments = {}, bool inputControl = true) {
        AppServiceFactory::Hooks hooks;
        hooks.makeRouter = [](const std::shared_ptr<NetworkServer>& server) -> std::shared_ptr<HttpRouter> {
            ApiRouter::Services services;
            services.server = server;
            return std::make_shared<ApiRouter>(std::move(services));
        };
        hooks.accessibilityTrusted = [inputControl] { return inputControl; };
        hooks.computerName = [] { return std::string("test-host"); };
        auto actor = uiMainActor();
        hooks.runOnMain = [actor](std::function<void()> task) { actor->post(std::move(task)); };
        hooks.mic = std::make_shared<UnavailableMicBridge>();
        hooks.camera = std::make_shared<UnavailableCameraBridge>();
        hooks.speaker = std::make_shared<UnavailableSpeakerBridge>();
        factory = std::make_unique<CountingFactory>(hooks);

        port = freeLoopbackPort();
        std::vector<std::string> arguments = {"TavlinMac", "-cvTestPorts", std::to_string(port),
                                              "-cvStateDir", (dir.path() / "state").string()};
        arguments.insert(arguments.end(), extraArguments.begin(), extraArguments.end());
        delegate = std::make_unique<TavlinAppDelegate>(arguments);
        delegate->setMarkOwnWindowActive([this] { ++ownWindowStamps; });

        CoordinatorEnvironment environment;
        environment.mainActor = actor;
        environment.defaults = defaults;
        environment.mic = hooks.mic;
        environment.camera = hooks.camera;
        environment.speaker = hooks.speaker;
        environment.preLogin = std::make_shared<UnavailablePreLoginService>();
        environment.permissions =
            std::make_shared<FunctionPermissionProbe>(hooks.accessibilityTrusted, nullptr);
        environment.computerName = hooks.computerName;
        delegate->applicationDidFinishLaunching(*factory, environment);
    }

    ~DelegateRig() {
        delegate->applicationWillTerminate();
        delegate.reset();
    }

    const MacAppCoordinator::PublishedState& state() const { return delegate->coordinator()->state(); }

    bool waitRunning(bool running) {
        return processEventsUntil([&] { return state().isRunning() == running; });
    }

    // A signed ping of a paired phone, run off the main thread while Qt's loop keeps turning.
    std::optional<int> ping() {
        SimulatedPhone phone("tray-phone");
        if (!phone.pairWith(*delegate->coordinator()->deviceStore(), unixNow())) return std::nullopt;
        auto answer = std::async(std::launch::async, [&]() -> std::optional<int> {
            if (!phone.connect(port)) return std::nullopt;
            auto response = phone.request("GET", std::string(CVConstants::Route::ping));
            if (!response) return std::nullopt;
            return response->status;
        });
        processEventsUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; });
        return answer.get();
    }

    TempDir dir;
    std::shared_ptr<MemoryUserDefaults> defaults = std::make_shared<MemoryUserDefaults>();
    std::unique_ptr<CountingFactory> factory;
    std::unique_ptr<TavlinAppDelegate> delegate;
    uint16_t port = 0;
    int ownWindowStamps = 0;
};

class StatusItemTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(tray.ready()) << "trayer gave no tray"; }
    void TearDown() override { LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en); }

    TrayHost tray;
};

TEST_F(StatusItemTest, TheMenuPausesAndResumesTheServiceAndQuitStopsOnce) {
    DelegateRig rig;
    ASSERT_TRUE(rig.waitRunning(true));
    StatusItem* item = rig.delegate->statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return item->trayIcon().isVisible(); }));
    ASSERT_NE(item->contextMenu(), nullptr);
    EXPECT_EQ(titles(*item->contextMenu()),
              (std::vector<std::string>{"Open Window", "Pause Service", "-", "Quit"}));
    EXPECT_EQ(item->contextMenu()->actions()[0]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_O));
    EXPECT_EQ(item->contextMenu()->actions()[3]->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    EXPECT_EQ(rig.ping(), 200);

    item->serviceItem()->trigger();
    ASSERT_TRUE(rig.waitRunning(false));
    EXPECT_EQ(item->serviceItem()->text().toStdString(), "Resume Service");
    EXPECT_FALSE(acceptsLoopbackConnections(rig.port));
    EXPECT_EQ(item->appearance().tooltipKey, "menu.tooltip.paused");
    EXPECT_EQ(item->trayIcon().toolTip().toStdString(), "Service paused");

    item->serviceItem()->trigger();
    ASSERT_TRUE(rig.waitRunning(true));
    EXPECT_EQ(item->serviceItem()->text().toStdString(), "Pause Service");
    EXPECT_EQ(rig.ping(), 200);

    // Quit ends the event loop with 0; the coordinator stops on the way out, once.
    const int stopsBefore = rig.factory->server->stops;
    auto* delegate = rig.delegate.get();
    auto quitting = QObject::connect(qApp, &QCoreApplication::aboutToQuit,
                                     [delegate] { delegate->applicationWillTerminate(); });
    QAction* quit = item->contextMenu()->actions()[3];
    QTimer::singleShot(0, quit, [quit] { quit->trigger(); });
    // Only a guard against a quit that never comes.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(2); });
    guard.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    guard.stop();
    QObject::disconnect(quitting);
    rig.delegate->applicationWillTerminate();
    EXPECT_EQ(rig.factory->server->stops - stopsBefore, 1);
    EXPECT_FALSE(rig.state().isRunning());
}

TEST_F(StatusItemTest, ClicksOpenTheMenuOrThePanelAndTheLanguageRebuildsTheMenu) {
    DelegateRig rig;
    ASSERT_TRUE(rig.waitRunning(true));
    StatusItem* item = rig.delegate->statusItem();
    ASSERT_NE(item, nullptr);

    item->handleClick(QSystemTrayIcon::Trigger, Qt::NoModifier);
    ASSERT_NE(item->panel(), nullptr);
    EXPECT_TRUE(item->panel()->isVisible());
    EXPECT_TRUE(item->panel()->windowFlags() & Qt::FramelessWindowHint);
    const int stampsWithPanel = rig.ownWindowStamps;
    EXPECT_GE(stampsWithPanel, 1);
    // A second left click closes it.
    item->handleClick(QSystemTrayIcon::Trigger, Qt::NoModifier);
    EXPECT_TRUE(processEventsUntil([&] { return !item->panel(); }));
    EXPECT_GT(rig.ownWindowStamps, stampsWithPanel);

    // A right click while the panel shows closes the panel and opens the menu; so does Control.
    item->handleClick(QSystemTrayIcon::Trigger, Qt::NoModifier);
    ASSERT_TRUE(item->panel());
    item->handleClick(QSystemTrayIcon::Context, Qt::NoModifier);
    EXPECT_TRUE(processEventsUntil([&] { return !item->panel(); }));
    EXPECT_TRUE(processEventsUntil([&] { return item->contextMenu()->isVisible(); }));
    item->contextMenu()->hide();
    item->handleClick(QSystemTrayIcon::Trigger, Qt::ControlModifier);
    EXPECT_FALSE(item->panel());
    EXPECT_TRUE(processEventsUntil([&] { return item->contextMenu()->isVisible(); }));
    item->contextMenu()->hide();

    const QMenu* before = item->contextMenu();
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::zhHans);
    EXPECT_NE(item->contextMenu(), before);
    EXPECT_EQ(titles(*item->contextMenu()), (std::vector<std::string>{"打开窗口", "暂停服务", "-", "退出"}));
    EXPECT_EQ(item->trayIcon().toolTip().toStdString(), "等待连接");
    // Windows without a title of their own are named for the product, in the language shown.
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "塔林触控板");
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);
    EXPECT_EQ(QGuiApplication::applicationDisplayName().toStdString(), "Tavlin");
}

// In a session Tavlin cannot control, the tray says what it takes, and the panel's notice opens the
// Privacy page in front, with nothing asked of the system.
TEST_F(StatusItemTest, WithoutInputControlTheTraySaysWhatItTakesAndTheNoticeOpensPrivacy) {
    DelegateRig rig({}, false);
    ASSERT_TRUE(rig.waitRunning(true));
    StatusItem* item = rig.delegate->statusItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->appearance().tooltipKey, "menu.tooltip.permission_needed");
    EXPECT_EQ(item->trayIcon().toolTip().toStdString(),
              LocalizationStore::shared().localized("menu.tooltip.permission_needed"));
    EXPECT_NE(item->trayIcon().toolTip().toStdString().find("start Tavlin again"), std::string::npos);

    item->handleClick(QSystemTrayIcon::Trigger, Qt::NoModifier);
    ASSERT_NE(item->panel(), nullptr);
    QWidget* notice = item->panel()->permissionNotice();
    ASSERT_FALSE(notice->isHidden());
    const auto buttons = notice->findChildren<QAbstractButton*>();
    ASSERT_EQ(buttons.size(), 1);
    buttons[0]->click();
    EXPECT_TRUE(processEventsUntil([&] { return !item->panel(); }));
    MainWindowController* controller = rig.delegate->windowController();
    ASSERT_NE(controller, nullptr);
    EXPECT_TRUE(processEventsUntil([&] { return controller->window().isVisible(); }));
    EXPECT_FALSE(controller->rootView()->showsOnboarding());
    EXPECT_EQ(controller->rootView()->mainView().selectedTab(), MainTab::privacy);
}

// Clicks at the middle of the tray icon until `shown` holds. The icon is embedded by the tray host a
// moment after it appears, and a click before that lands elsewhere: so the click is repeated, each
// time at the icon's geometry of that moment, within a bound.
bool clickTrayIconUntil(StatusItem& item, unsigned button, const std::function<bool()>& shown) {
    for (int attempt = 0; attempt < 20; ++attempt) {
        const QRect icon = item.trayIcon().geometry();
        if (!icon.isEmpty() && !xClickAt(icon.center().x(), icon.center().y(), button)) return false;
        if (processEventsUntil(shown, std::chrono::seconds(1))) return true;
    }
    return false;
}

TEST_F(StatusItemTest, ClicksOnTheTrayIconOpenTheMenuOrThePanelBelowIt) {
    DelegateRig rig;
    StatusItem* item = rig.delegate->statusItem();
    ASSERT_NE(item, nullptr);

    EXPECT_TRUE(clickTrayIconUntil(*item, 3, [&] { return item->contextMenu()->isVisible(); }));
    EXPECT_FALSE(item->panel());
    item->contextMenu()->hide();

    EXPECT_TRUE(clickTrayIconUntil(*item, 1, [&] { return item->panel() && item->panel()->isVisible(); }));
    EXPECT_FALSE(item->contextMenu()->isVisible());
    const QRect icon = item->trayIcon().geometry();
    EXPECT_EQ(item->panel()->pos(), QPoint(icon.left(), icon.bottom() + 4));

    // The panel is 320 wide and its status line (or, without the permission, its notice) is drawn.
    MenuBarPanelView& panel = *item->panel();
    EXPECT_EQ(panel.width(), MenuBarPanelView::panelWidth);
    QWidget* status = panel.serviceRow()->isHidden() ? panel.permissionNotice() : static_cast<QWidget*>(panel.statusLabel());
    ASSERT_FALSE(status->isHidden());
    EXPECT_FALSE(panel.summaryText().isEmpty());
    const QImage drawn = panel.grab().toImage();
    const QRect area(status->mapTo(&panel, QPoint(0, 0)), status->size());
    std::set<QRgb> colours;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            colours.insert(drawn.pixel(x * drawn.width() / panel.width(), y * drawn.height() / panel.height()));
    EXPECT_GT(colours.size(), 2u) << "no ink in the status line";
}

TEST_F(StatusItemTest, TheMenuOpensTheWindowAndATabRequestKeepsIt) {
    DelegateRig rig;
    ASSERT_TRUE(rig.waitRunning(true));
    EXPECT_EQ(rig.delegate->launchDecision(), LaunchWindowDecision::nothing);
    EXPECT_EQ(rig.delegate->windowController(), nullptr);
    const int stamps = rig.ownWindowStamps;
    rig.delegate->statusItem()->contextMenu()->actions()[0]->trigger();
    MainWindowController* controller = rig.delegate->windowController();
    ASSERT_NE(controller, nullptr);
    EXPECT_GT(rig.ownWindowStamps, stamps);
    EXPECT_TRUE(processEventsUntil([&] { return controller->window().isVisible(); }));
    RootWindowView* root = controller->rootView();
    // Opened without a tab, trusted, nothing paired and no onboarding completed yet: the onboarding.
    EXPECT_TRUE(root->showsOnboarding());
    EXPECT_FALSE(rig.defaults->boolean(OnboardingView::completedKey).has_value());

    // The open window's title follows the language.
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::zhHans);
    EXPECT_EQ(controller->window().windowTitle().toStdString(),
              LocalizationStore::shared().localized("app.name"));
    EXPECT_NE(controller->window().windowTitle().toStdString(), "Tavlin");
    LocalizationStore::shared().applyTemporaryOverride(AppLanguage::en);

    rig.delegate->openMainWindow(MainTab::privacy, true);
    EXPECT_EQ(rig.delegate->windowController(), controller);
    EXPECT_EQ(controller->rootView(), root);
    // The tab request ends the onboarding and counts it as completed.
    EXPECT_FALSE(root->showsOnboarding());
    EXPECT_EQ(rig.defaults->boolean(OnboardingView::completedKey), true);
    EXPECT_EQ(root->mainView().selectedTab(), MainTab::privacy);

    // Closed for good, the delegate forgets it; the next open names its tab and shows no onboarding.
    controller->window().close();
    EXPECT_TRUE(processEventsUntil([&] { return rig.delegate->windowController() == nullptr; }));
    rig.delegate->openMainWindow(MainTab::settings, false);
    ASSERT_NE(rig.delegate->windowController(), nullptr);
    EXPECT_FALSE(rig.delegate->windowController()->rootView()->showsOnboarding());
    EXPECT_EQ(rig.delegate->windowController()->rootView()->mainView().selectedTab(), MainTab::settings);
}

TEST_F(StatusItemTest, OffscreenModeKeepsItsWindowOffEveryScreenAndTheItemWorks) {
    DelegateRig rig({"-cvOpenOffscreen"});
    EXPECT_EQ(rig.delegate->launchDecision(), LaunchWindowDecision::offscreenWindow);
    QMainWindow* window = rig.delegate->offscreenWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->pos(), QPoint(-5000, 100));
    EXPECT_EQ(window->size(), QSize(840, 560));
    EXPECT_EQ(rig.delegate->windowController(), nullptr);
    ASSERT_NE(rig.delegate->statusItem(), nullptr);
    ASSERT_TRUE(rig.waitRunning(true));
    rig.delegate->statusItem()->serviceItem()->trigger();
    EXPECT_TRUE(rig.waitRunning(false));
}

TEST(StatusIcon, DrawnStatesAndTintedSymbols) {
    auto image = [](const QIcon& icon) { return icon.pixmap(QSize(20, 18), 2.0).toImage(); };
    // Points of the drawing, in pixels at twice the size, measured from the top left.
    const QPoint dot(20, 15);   // the centre of the punched dot
    const QPoint body(8, 14);   // inside the body, left of the dot
    const QPoint edge(27, 6);   // on the body's top edge, inside the badge's clear ring
    const QPoint badge(32, 8);  // the badge's centre
    const QImage connected = image(makeStatusIcon(true, false));
    EXPECT_EQ(qAlpha(connected.pixel(dot)), 0);
    EXPECT_EQ(qAlpha(connected.pixel(body)), 255);
    const QImage outline = image(makeStatusIcon(false, false));
    EXPECT_EQ(qAlpha(outline.pixel(body)), 0);
    EXPECT_EQ(qAlpha(outline.pixel(edge)), 255);
    // A warning draws the outline whatever the connection, with the badge in its clear ring.
    const QImage warning = image(makeStatusIcon(true, true));
    EXPECT_EQ(qAlpha(warning.pixel(body)), 0);
    EXPECT_EQ(qAlpha(warning.pixel(edge)), 0);
    EXPECT_EQ(qAlpha(warning.pixel(badge)), 255);

    for (const char* symbol :
         {"video.fill", "mic.fill", "camera.viewfinder", "folder.badge.person.crop", "arrow.down.doc.fill"}) {
        const QImage tinted =
            statusSymbolIcon(symbol, StatusTint::green).pixmap(QSize(18, 18), 2.0).toImage();
        bool green = false;
        for (int y = 0; y < tinted.height() && !green; ++y) {
            for (int x = 0; x < tinted.width() && !green; ++x) {
                green = QColor::fromRgba(tinted.pixel(x, y)) == tintColor(StatusTint::green);
            }
        }
        EXPECT_TRUE(green) << symbol;
    }
    EXPECT_TRUE(statusSymbolIcon("no.such.symbol", StatusTint::blue).isNull());

    StatusAppearance dimmed;
    dimmed.alpha = 0.45;
    const QImage faded = statusIcon(dimmed).pixmap(QSize(20, 18), 2.0).toImage();
    EXPECT_NEAR(qAlpha(faded.pixel(edge)), 0.45 * 255, 3);
}

TEST(StatusItemWithoutTray, NoItemAndTheLaunchStillServes) {
    ASSERT_FALSE(StatusItem::available());
    DelegateRig rig;
    EXPECT_EQ(rig.delegate->statusItem(), nullptr);
    ASSERT_TRUE(rig.waitRunning(true));
}

}  // namespace
}  // namespace tavlin
