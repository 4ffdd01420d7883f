#include "TavlinMac/ui/window/page_snapshots.h"

#include <QGuiApplication>
#include <QMainWindow>
#include <QPixmap>
#include <QSaveFile>
#include <chrono>
#include <system_error>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/onboarding/onboarding_view.h"
#include "TavlinMac/ui/strings/localization_store.h"
#include "TavlinMac/ui/window/main_window_controller.h"
#include "TavlinMac/ui/window/main_window_view.h"
#include "base/main_actor.h"

namespace tavlin {

namespace {

// The pages show the running service (its pairing code above all), which a loaded machine may take
// seconds to start; a service that cannot start costs the snapshots this wait once.
constexpr double serviceWaitStep = 0.12;
constexpr int serviceWaitSteps = 125;
constexpr double settleTime = 0.35;
constexpr int offscreenX = -5000;
constexpr int offscreenY = 100;
constexpr int windowSpacing = 960;

MacPairedDevice sample(std::string id, std::string name, double boundAgo, double seenAgo, bool online,
                       CVTransportKind transport, double now) {
    MacPairedDevice device;
    device.id = std::move(id);
    device.name = std::move(name);
    device.boundAt = now - boundAgo;
    device.lastSeen = now - seenAgo;
    device.isOnline = online;
    device.lastTransport = transport;
    return device;
}

// Behind other windows, where the platform stacks windows at all.
void orderBack(QWidget& window) {
    if (QGuiApplication::platformName() != "offscreen") window.lower();
}

// The pages are drawn as if input control were allowed, on a tab the user cannot switch.
QWidget* pageView(MacAppCoordinator& coordinator, MainTab tab,
                  std::optional<std::vector<MacPairedDevice>> devices = std::nullopt) {
    MainWindowView::Options options;
    options.tab = tab;
    options.tabIsConstant = true;
    options.onRequestOnboarding = [] {};
    options.snapshotTrustedOverride = true;
    options.snapshotDevicesOverride = std::move(devices);
    options.snapshotExpandAdvanced = false;
    return new MainWindowView(coordinator, std::move(options));
}

struct SnapshotRun : std::enable_shared_from_this<SnapshotRun> {
    MacAppCoordinator& coordinator;
    MainActor& actor;
    std::filesystem::path dir;
    std::function<void()> done;
    int waits = 0;
    std::vector<SnapshotPage> pages;
    // Each page once in the chosen language, then again under en/ and zh-Hans/.
    struct Shot {
        std::filesystem::path file;
        std::optional<AppLanguage> language;
        size_t page;
    };
    std::vector<Shot> shots;
    AppLanguage chosen = AppLanguage::system;
    size_t index = 0;
    std::unique_ptr<QMainWindow> window;
    std::shared_ptr<MainActor::Timer> timer;

    SnapshotRun(MacAppCoordinator& c, MainActor& a, std::filesystem::path d, std::function<void()> f)
        : coordinator(c), actor(a), dir(std::move(d)), done(std::move(f)) {}

    bool serviceUp() const {
        const auto& s = coordinator.state();
        return s.pairURI().has_value() && s.tcpPort() > 0;
    }

    void after(double seconds, void (SnapshotRun::*step)()) {
        auto self = shared_from_this();
        timer = actor.postAfter(seconds, [self, step] { ((*self).*step)(); });
    }

    // Tested at once and after each pause; after the last pause the pages come whatever the state.
    void waitForService() {
        if (waits >= serviceWaitSteps || serviceUp()) return beginPages();
        ++waits;
        after(serviceWaitStep, &SnapshotRun::waitForService);
    }

    void beginPages() {
        const double now =
            std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
        pages = snapshotPages(coordinator, snapshotDeviceList(coordinator.state().devices(), now));
        chosen = LocalizationStore::shared().language();
        for (size_t i = 0; i < pages.size(); ++i) shots.push_back({dir / pages[i].fileName, std::nullopt, i});
        for (AppLanguage language : {AppLanguage::en, AppLanguage::zhHans}) {
            const auto folder = dir / std::string(rawValue(language));
            std::error_code ignored;  // a folder that cannot be made leaves its files missing
            std::filesystem::create_directories(folder, ignored);
            for (size_t i = 0; i < pages.size(); ++i) shots.push_back({folder / pages[i].fileName, language, i});
        }
        showPage();
    }

    void showPage() {
        auto& store = LocalizationStore::shared();
        if (index >= shots.size()) {
            // The passes change the language for this run only; the choice comes back.
            if (store.language() != chosen) store.applyTemporaryOverride(chosen);
            auto finished = std::move(done);
            if (finished) finished();
            return;
        }
        const AppLanguage language = shots[index].language.value_or(chosen);
        if (store.language() != language) store.applyTemporaryOverride(language);
        window = MainWindowController::makeWindow(pages[shots[index].page].makeRootView(), MainWindowController::width,
                                                  MainWindowController::height);
        // Laid out and drawn like a shown window, but never mapped on a screen.
        window->setAttribute(Qt::WA_DontShowOnScreen);
        window->move(offscreenX - windowSpacing * static_cast<int>(index), offscreenY);
        window->show();
        orderBack(*window);
        after(settleTime, &SnapshotRun::capturePage);
    }

    void capturePage() {
        window->resize(MainWindowController::width, MainWindowController::height);
        const QPixmap image = window->grab();
        if (!image.isNull()) {
            QSaveFile file(QString::fromStdString(shots[index].file.string()));
            if (file.open(QIODevice::WriteOnly) && image.save(&file, "PNG")) file.commit();
        }
        window->hide();
        window.reset();
        ++index;
        showPage();
    }
};

}  // namespace

std::vector<MacPairedDevice> snapshotDeviceList(const std::vector<MacPairedDevice>& devices, double now) {
    if (!devices.empty()) return devices;
    return {
        sample("sample-iphone-16-pro", "iPhone 16 Pro", 518400, 8, true, CVTransportKind::usb, now),
        sample("sample-ipad-pro", "iPad Pro (M4)", 1555200, 14400, false, CVTransportKind::awdl, now),
    };
}

std::vector<SnapshotPage> snapshotPages(MacAppCoordinator& coordinator,
                                        const std::vector<MacPairedDevice>& devices) {
    MacAppCoordinator* c = &coordinator;
    return {
        {"connect.png", [c] { return pageView(*c, MainTab::connect); }},
        {"onboarding.png",
         [c]() -> QWidget* {
             OnboardingView::Options options;
             options.onContinue = [] {};
             options.previewGrantedOverride = false;
             options.step = OnboardingView::Step::permission;
             return new OnboardingView(*c, std::move(options));
         }},
        {"devices.png", [c, devices] { return pageView(*c, MainTab::devices, devices); }},
        {"privacy.png", [c] { return pageView(*c, MainTab::privacy); }},
        {"settings.png", [c] { return pageView(*c, MainTab::settings); }},
    };
}

void runPageSnapshots(MacAppCoordinator& coordinator, MainActor& mainActor, std::filesystem::path dir,
                      std::function<void()> done) {
    // Ignored when it fails: the writes below then fail too, and the run still ends.
    std::error_code ignored;
    std::filesystem::create_directories(dir, ignored);
    auto run = std::make_shared<SnapshotRun>(coordinator, mainActor, std::move(dir), std::move(done));
    run->waitForService();
}

std::unique_ptr<QMainWindow> makeOffscreenWindow(MacAppCoordinator& coordinator) {
    auto window = MainWindowController::makeWindow(pageView(coordinator, MainTab::connect),
                                                   MainWindowController::width, MainWindowController::height);
    window->move(offscreenX, offscreenY);
    window->show();
    orderBack(*window);
    return window;
}

}  // namespace tavlin
