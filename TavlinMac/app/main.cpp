#include <QApplication>
#include <QSocketNotifier>
#include <unistd.h>

#include <cstdlib>
#include <iostream>
#include <mutex>

#include "TavlinMac/app/app_delegate.h"
#include "TavlinMac/app/app_service_factory.h"
#include "TavlinMac/app/injection_engine_events.h"
#include "TavlinMac/app/program_routes.h"
#include "TavlinMac/app/unavailable_services.h"
#include "TavlinMac/app/virtual_camera.h"
#include "TavlinMac/app/virtual_microphone.h"
#include "TavlinMac/apps/desktop_app_catalog.h"
#include "TavlinMac/catalogues/mac_file_catalogue.h"
#include "TavlinMac/catalogues/mac_media_catalogue.h"
#include "TavlinMac/clipboard/pasteboard_clipboard_service.h"
#include "TavlinMac/media/speaker/ambient_audio_aura.h"
#include "TavlinMac/media/speaker/wireless_speaker_bridge.h"
#include "TavlinMac/media_control/media_scrubber.h"
#include "TavlinMac/overlays/eyedropper.h"
#include "TavlinMac/overlays/qt/desktop_overlays.h"
#include "TavlinMac/overlays/qt/qt_frame_surface.h"
#include "TavlinMac/overlays/selection_frame.h"
#include "TavlinMac/prelogin/pre_login_runner.h"
#include "TavlinMac/prelogin/pre_login_service.h"
#include "TavlinMac/probes/cursor_terrain_classifier.h"
#include "TavlinMac/probes/injection_engine.h"
#include "TavlinMac/probes/system_cursor_terrain_observer.h"
#include "TavlinMac/screenshots/qt_screen_names.h"
#include "TavlinMac/screenshots/screenshot_service.h"
#include "TavlinMac/shell/relaunch.h"
#include "TavlinMac/shell/signal_quit.h"
#include "TavlinMac/shell/single_instance.h"
#include "TavlinMac/shell/watchdog.h"
#include "TavlinMac/system_controls/platform_display_brightness_service.h"
#include "TavlinMac/system_controls/platform_system_audio_power_service.h"
#include "TavlinMac/system_ui/system_ui_actions.h"
#include "TavlinMac/ui/components/motion_preference.h"
#include "TavlinMac/ui/window/camera_extension_setup_guide_panel.h"
#include "TavlinMac/windows/notification_accessibility_observers.h"
#include "TavlinMac/windows/system_front_app_monitor.h"
#include "TavlinMac/windows/window_actions.h"
#include "TavlinMac/windows/window_rail_navigator.h"
#include "base/logger.h"
#include "base/signal_blocking.h"
#include "base/version.h"
#include "kit/track_config.h"
#include "platform/atspi/atspi_accessibility.h"
#include "platform/atspi/layered_accessibility.h"
#include "platform/dbus/logind_power.h"
#include "platform/dbus/logind_session.h"
#include "platform/ffmpeg/swr_resampler.h"
#include "platform/posix/treeless_accessibility.h"
#include "platform/posix/xdg_autostart_login_items.h"
#include "platform/processes.h"
#include "platform/pulse/pulse_audio.h"
#include "platform/pulse/pulse_system_audio_capture.h"
#include "platform/pulse/pulse_threaded_connection.h"
#include "platform/qt/qsettings_user_defaults.h"
#include "platform/qt/qt_icon_renderer.h"
#include "platform/qt/qt_main_actor.h"
#include "platform/qt/qt_own_windows.h"
#include "platform/qt/qt_pasteboard.h"
#include "platform/system_preferences.h"
#include "platform/x11/x11_animation_setting.h"
#include "platform/x11/x11_clipboard_owner_watch.h"
#include "platform/x11/x11_cursor.h"
#include "platform/x11/x11_display_gamma.h"
#include "platform/x11/x11_displays.h"
#include "platform/x11/x11_event_poster.h"
#include "platform/x11/x11_global_key_monitor.h"
#include "platform/x11/x11_keyboard_layout.h"
#include "platform/x11/x11_screen_capture.h"
#include "platform/x11/x11_selection_reader.h"
#include "platform/x11/x11_threads.h"
#include "platform/x11/x11_window_accessibility.h"
#include "platform/x11/x11_window_hints.h"
#include "platform/x11/x11_window_system.h"
#include "platform/x11/x11_workspace.h"

namespace {

using namespace tavlin;

// The watchdog posts to the main thread through this, which the program clears before the
// application object goes; a ping after that is simply lost.
std::mutex watchdogTargetMutex;
QObject* watchdogTarget = nullptr;

void postToMainForWatchdog(std::function<void()> block) {
    std::lock_guard lock(watchdogTargetMutex);
    if (watchdogTarget) QMetaObject::invokeMethod(watchdogTarget, std::move(block), Qt::QueuedConnection);
}

// Without a display Qt would refuse to start; an explicit choice of platform is left alone.
void chooseQtPlatform() {
    auto set = [](const char* name) { return std::getenv(name) && *std::getenv(name); };
    if (!set("QT_QPA_PLATFORM") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // Before anything could call Xlib, the toolkit's display connection and every thread included.
    x11::prepareThreads();
    // The release track is installed before anything else looks at the track.
    TLTrackConfig::setCurrent(TLTrackConfig::release());
    std::vector<std::string> arguments(argv, argv + argc);
    // Read before anything could replace the file: login items and relaunches start this one.
    const auto program = platform::currentExecutable();
    // Before any thread exists, so that only a signalfd (the program's or the agent's) sees these signals.
    blockTerminationSignals();
    if (hasArgument(arguments, "--prelogin-agent")) PreLoginRunner::run(arguments);

    chooseQtPlatform();

    const auto options = LaunchOptions::parse(arguments);
    const auto stateDir = resolvedStateDirectory(options.stateDir);
    // A relaunched instance says at once that it runs, then waits for its predecessor to let go.
    const auto handover = RelaunchHandover::fromArguments(arguments);
    if (handover) handover->signalReady();
    auto guard =
        handover ? SingleInstance::acquireAfter(stateDir, handover->predecessor, RelaunchHandover::waitBound)
                 : SingleInstance::acquire(stateDir);
    switch (guard.outcome) {
        case SingleInstance::Outcome::primary:
            break;
        case SingleInstance::Outcome::handedOver:
            std::cout << "Tavlin is already running on this state directory; its window was asked to open."
                      << std::endl;
            return 0;
        case SingleInstance::Outcome::unreachable:
            std::cout << "Tavlin is already running on this state directory." << std::endl;
            return 0;
        case SingleInstance::Outcome::failed:
            logFor("app").error("running without the single-instance guard: " + guard.detail);
            break;
    }

    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationVersion(QString::fromUtf8(programVersion.data(), programVersion.size()));
    // The identifier the program knows itself by (its login item and its own-window checks use it), for
    // Qt to hand on with our windows wherever the platform carries an application id.
    QGuiApplication::setDesktopFileName(QString::fromStdString(TLTrackConfig::current().macBundleID));
    auto mainActor = std::make_shared<QtMainActor>();
    MainThread::install(mainActor);
    auto delegate = std::make_unique<TavlinAppDelegate>(arguments);

    SignalQuit signalQuit([](int) { QCoreApplication::quit(); });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [&] { delegate->applicationWillTerminate(); });
    std::unique_ptr<QSocketNotifier> reopenNotifier;
    if (guard.instance && guard.instance->listeningSocket() >= 0) {
        reopenNotifier =
            std::make_unique<QSocketNotifier>(guard.instance->listeningSocket(), QSocketNotifier::Read);
        QObject::connect(reopenNotifier.get(), &QSocketNotifier::activated, [&] {
            const auto requests = guard.instance->takeRequests();
            if (requests.openWindow) delegate->applicationShouldHandleReopen();
            if (requests.relaunch && delegate->coordinator()) delegate->coordinator()->relaunchApp();
        });
    }

    {
        std::lock_guard lock(watchdogTargetMutex);
        watchdogTarget = &app;
    }
    WatchdogConfig watchdog;
    watchdog.name = TLTrackConfig::current().displayNameEn;
    watchdog.postToMain = postToMainForWatchdog;
    startWatchdogThread(watchdog);

    // Scripts run as root after the user authorised them: the virtual camera's and the pre-login unlock's.
    auto privilegedRunner = std::make_shared<platform::PkexecPrivilegedRunner>();
    // The virtual camera runs inside the program: video programs see it while the program runs.
    auto camera = std::make_unique<VirtualCamera>(privilegedRunner);
    if (!camera->extensionLoaded())
        logFor("app").notice("no v4l2loopback device labelled \"Tavlin Camera\"; the virtual camera waits for it");

    auto defaults = std::make_shared<QSettingsUserDefaults>(
        QSettingsUserDefaults::defaultFile(TLTrackConfig::current().macBundleID));
    auto cameraBridge = camera->makeBridge(defaults);
    // Streams and change events of the sound server, for every part that plays or listens.
    PulseThreadedConnection pulseStreams;
    // The bridges this build brings; each one it does not bring is a stand-in.
    SharedBridges built;
    built.mic = makeVirtualMicrophone(pulseStreams, stateDir);
    built.camera = cameraBridge;
    // The X11 backends follow $DISPLAY whatever Qt's platform; without a display they say they are
    // unavailable and the engine posts nothing.
    auto displays = std::make_shared<X11Displays>();
    auto poster = std::make_shared<X11EventPoster>(displays);
    // The layout the engine's key resolver reads characters from (a `KeyboardLayout`).
    std::shared_ptr<KeyboardLayout> keyboardLayout = std::make_shared<X11KeyboardLayout>();
    auto workspace = std::make_shared<X11Workspace>(mainActor);
    // The window list and the desktops, in global points like the displays.
    auto windowSystem = std::make_shared<X11WindowSystem>(displays);
    MotionPreference::followDesktop(std::make_shared<X11AnimationSetting>(), mainActor);
    auto session = std::make_shared<LogindSession>();
    PlatformSystemAudioPowerService::Dependencies audioPower;
    LogindPower::Options powerOptions;
    // A lock is done once this session reports it, through the login manager or the screen saver.
    powerOptions.session = session;
    audioPower.power = std::make_shared<LogindPower>(std::move(powerOptions));
    audioPower.audio = std::make_shared<PulseAudio>();
    audioPower.poster = poster;
    audioPower.displays = displays;
    // Only the front application's identifier is known by process id.
    audioPower.applicationIdentifier = [workspace](int32_t pid) {
        const auto app = workspace->frontmostApplication();
        return app && app->pid == pid ? app->identifier : std::string();
    };
    auto systemAudioPower = std::make_shared<PlatformSystemAudioPowerService>(std::move(audioPower));
    // System sound is captured on the same connection.
    auto systemAudioCapture = std::make_shared<PulseSystemAudioCapture>(pulseStreams);
    built.speaker = WirelessSpeakerBridge::make({systemAudioCapture,
                                                 std::make_shared<PulseFallbackAudioCapture>(systemAudioCapture),
                                                 systemAudioPower,
                                                 [](double rate) { return makeSwrResampler(rate); }});
    // The login-window agent: root's copy of this very program, started by LightDM's greeter hook.
    SystemPreLoginService::Options preLogin;
    preLogin.sourceExecutable = program;
    preLogin.targetUID = static_cast<uint32_t>(::getuid());
    preLogin.runner = privilegedRunner;
    preLogin.inputTrusted = [poster] { return poster->available(); };
    built.preLogin = SystemPreLoginService::create(std::move(preLogin));
    SharedBridges bridges = withStandIns(std::move(built));
    auto aura = AmbientAudioAura::make({systemAudioCapture, systemAudioPower, bridges.mic, bridges.camera});
    auto computerName = [systemAudioPower] { return systemAudioPower->computerName(); };
    // The server switches it on and off; the engine tells it of every move packet.
    auto cursor = std::make_shared<X11Cursor>();
    SystemCursorTerrainObserver::Dependencies terrainDependencies;
    terrainDependencies.cursor = cursor;
    terrainDependencies.poster = poster;
    terrainDependencies.displays = displays;
    // The window level of the accessibility tree, trusted while an EWMH window manager runs, with
    // the elements inside windows read over AT-SPI where the accessibility bus answers.
    auto windowLevel = std::make_shared<X11WindowAccessibility>(displays, mainActor);
    auto accessibility = std::make_shared<LayeredAccessibility>(windowLevel, windowLevel,
                                                                std::make_shared<AtspiAccessibility>(), windowLevel);
    terrainDependencies.accessibility = accessibility;
    auto terrain = std::make_shared<SystemCursorTerrainObserver>(std::move(terrainDependencies));
    // Window actions and the window rail; they run on the desktop engine's lanes once it exists.
    auto windowContext = std::make_shared<WindowActionContext>();
    windowContext->services = makeWindowServices(windowSystem, accessibility, workspace, displays);
    windowContext->ownWindows = std::make_shared<QtOwnWindows>();
    windowContext->ownBundleID = TLTrackConfig::current().macBundleID;
    auto windowActions = std::make_shared<WindowActions>(windowContext);
    auto windowRail = std::make_shared<WindowRailNavigator>(windowContext);
    // Keys for built-in panels go out while the poster can post them.
    PlatformDisplayBrightnessService::Dependencies brightnessDependencies;
    brightnessDependencies.displays = displays;
    brightnessDependencies.poster = poster;
    brightnessDependencies.gamma = std::make_shared<X11DisplayGamma>();
    // Ramps a crashed or killed run left dimmed are put back from here.
    brightnessDependencies.dimmingRecord = stateDir / DimmingRecord::fileName;
    auto brightness = std::make_shared<PlatformDisplayBrightnessService>(std::move(brightnessDependencies));

    // The desktop engine, for the window and the status item to stamp their own-window time on.
    auto ownEngine = std::make_shared<std::weak_ptr<InjectionEngine>>();
    delegate->setMarkOwnWindowActive([ownEngine] {
        if (auto engine = ownEngine->lock()) engine->markOwnWindowActive();
    });

    // The system half of the phone's system actions, and the media half of the engine's window hooks.
    SystemUiDependencies systemUi;
    systemUi.windowSystem = windowSystem;
    systemUi.workspace = workspace;
    systemUi.accessibility = accessibility;
    systemUi.preferences = std::make_shared<DesktopSystemPreferences>();
    systemUi.poster = poster;
    systemUi.displays = displays;
    systemUi.keys = makeEngineSystemKeys(ownEngine);
    systemUi.mainThread = mainActor;
    auto systemActions = std::make_shared<SystemUiActions>(systemUi);
    MediaSceneDetector::Dependencies sceneDependencies;
    sceneDependencies.accessibility = accessibility;
    sceneDependencies.workspace = workspace;
    sceneDependencies.isAudioPlaying = [systemAudioPower](int32_t pid) {
        return systemAudioPower->isPlayingAudio(pid);
    };
    sceneDependencies.ownPID = InjectionEngine::ownPID();
    MediaScrubber::Dependencies mediaDependencies;
    mediaDependencies.scene = std::make_shared<MediaSceneDetector>(std::move(sceneDependencies));
    mediaDependencies.siriProbe = [systemActions](std::function<void(bool)> completion) {
        systemActions->launchers().isSiriOrNotificationPanelVisible(std::move(completion));
    };
    auto media = std::make_shared<MediaScrubber>(std::move(mediaDependencies));

    const DesktopOverlayDependencies overlays{systemAudioPower, std::make_shared<X11GlobalKeyMonitor>(), displays,
                                              mainActor, workspace};
    auto spotlight = makePresenterSpotlight(overlays);
    auto presenter = makeStagePresenter(overlays, windowSystem, accessibility, spotlight);

    AppServiceFactory::Hooks hooks;
    hooks.makeEngine = [=](bool preLogin) {
        InjectionEngine::Dependencies dependencies;
        dependencies.poster = poster;
        dependencies.displays = displays;
        dependencies.session = session;
        dependencies.workspace = workspace;
        dependencies.mainThread = mainActor;
        dependencies.keyboardLayout = keyboardLayout;
        dependencies.accessibility = accessibility;
        dependencies.hooks.motion = terrain;
        // The editable-field probe counts an I-beam pointer over a plain group as a text field.
        dependencies.isSystemIBeamCursor = [cursor] {
            const auto metrics = cursor->currentMetrics();
            if (!metrics) return false;
            return terrainKindByName(metrics->name) == CVCursorTerrainKind::iBeam;
        };
        if (!preLogin) {
            dependencies.hooks.presenter = presenter;
            dependencies.hooks.windowRail = windowRail;
            dependencies.hooks.windowMedia =
                std::make_shared<SplitWindowMediaHandler>(windowActions->grab(), media);
        }
        auto engine = std::make_shared<InjectionEngine>(preLogin, dependencies);
        if (!preLogin) {
            *ownEngine = engine;
            media->attach(engine);
            windowActions->attach(engine.get());
        }
        return CoordinatorServiceFactory::Engine{engine, std::make_shared<InjectionEngineEvents>(engine)};
    };
    hooks.frontAppQuery = [workspace] {
        FrontAppSnapshot snapshot;
        if (auto app = workspace->frontmostApplication()) {
            snapshot.bundleID = app->identifier;
            snapshot.name = app->name;
            snapshot.pid = app->pid;
        }
        return snapshot;
    };
    hooks.makeFrontAppMonitor = [workspace, accessibility, mainActor]() -> std::shared_ptr<FrontAppWatcher> {
        SystemFrontAppMonitor::Dependencies dependencies;
        dependencies.workspace = std::make_shared<WorkspaceFrontAppEvents>(workspace);
        dependencies.accessibility = accessibility;
        dependencies.observers =
            std::make_shared<NotificationAccessibilityObservers>(accessibility, accessibility);
        dependencies.mainThread = mainActor;
        return std::make_shared<SystemFrontAppMonitor>(std::move(dependencies));
    };
    hooks.accessibilityTrusted = [poster] { return poster->available(); };
    hooks.makeRouter = [displays, systemActions, windowActions](
                           const std::shared_ptr<NetworkServer>& server) -> std::shared_ptr<HttpRouter> {
        return makeProgramRouter(server, {displays, systemActions, windowActions});
    };
    hooks.makeAppCatalog = [workspace, mainActor](const std::filesystem::path& cacheRoot) {
        DesktopAppCatalog::Options options;
        options.cacheRoot = cacheRoot;
        options.workspace = workspace;
        options.iconRenderer = std::make_shared<QtIconRenderer>();
        options.mainThread = mainActor;
        return std::make_shared<DesktopAppCatalog>(std::move(options));
    };
    // The system clipboard; its change count comes from the display server while the GUI thread is
    // busy, and it is read over a connection of its own, never more than a read's limit.
    // One instance, shared with the eyedropper, which writes the colour it picked.
    // The pairing-link copier writes to this same clipboard: two would each take the other's write
    // for a foreign program's.
    auto pasteboard = std::make_shared<QtPasteboard>(std::make_shared<X11ClipboardOwnerWatch>(),
                                                     std::make_shared<X11SelectionReader>());
    delegate->setPasteboard(pasteboard);
    std::shared_ptr<ClipboardService> clipboard = std::make_shared<PasteboardClipboardService>(pasteboard, mainActor);
    hooks.makeClipboard = [clipboard] { return clipboard; };
    hooks.eyedropper = SampledEyedropper::create(
        {std::make_shared<X11ScreenCapture>(displays), poster, displays, clipboard, Clock::system()});
    // One screen capture: the screenshot service grabs with it and the permission probe asks it
    // whether capture is possible.
    auto screenCapture = std::make_shared<X11ScreenCapture>(displays);
    hooks.makeScreenCapture = [displays, poster, mainActor, screenCapture](
                                  const std::filesystem::path& shotsDir, std::shared_ptr<ClipboardService> clipboard) {
        ScreenshotService::Dependencies dependencies;
        dependencies.shotsDir = shotsDir;
        dependencies.clipboard = std::move(clipboard);
        dependencies.screenCapture = screenCapture;
        dependencies.displays = displays;
        dependencies.mainThread = mainActor;
        dependencies.screenNames = qtScreenNames();
        dependencies.pointerLocation = [poster] { return poster->pointerLocation(); };
        return std::make_shared<ScreenshotService>(std::move(dependencies));
    };
    hooks.computerName = computerName;
    hooks.systemAudioPower = systemAudioPower;
    hooks.displayBrightness = brightness;
    hooks.runOnMain = [mainActor](std::function<void()> task) { mainActor->post(std::move(task)); };
    hooks.loginItems = XdgAutostartLoginItems::forCurrentUser(TLTrackConfig::current().macBundleID, program,
                                                              TLTrackConfig::current().displayNameEn);
    hooks.mic = bridges.mic;
    hooks.camera = bridges.camera;
    hooks.speaker = bridges.speaker;
    hooks.aura = aura;
    hooks.cameraSink = cameraBridge;
    hooks.cursorTerrainObserver = terrain;
    hooks.privacyShield = makePrivacyShield(overlays);
    hooks.spotlight = spotlight;
    hooks.presenter = presenter;
    hooks.selectionFrame = LiveSelectionFrame::create(
        {std::make_shared<QtFrameSurface>(displays, [displays] { return displays->compositing(); }), displays,
         mainActor, std::make_shared<SystemClock>(), workspace, session});
    hooks.makeMacMediaService = [] { return std::make_shared<MacMediaCatalogue>(); };
    hooks.makeMacFileService = [] { return std::make_shared<MacFileCatalogue>(); };
    AppServiceFactory factory(hooks);

    CoordinatorEnvironment environment;
    environment.mainActor = mainActor;
    // Its wakes arm the pairing code's renewal again.
    environment.session = session;
    environment.defaults = defaults;
    environment.mic = bridges.mic;
    environment.camera = bridges.camera;
    environment.speaker = bridges.speaker;
    environment.preLogin = bridges.preLogin;
    environment.permissions = makeProgramPermissionProbe(hooks.accessibilityTrusted, screenCapture);
    environment.computerName = computerName;
    environment.relauncher = std::make_shared<ProcessRelauncher>(program, arguments);
    environment.terminate = [] { QCoreApplication::quit(); };
    environment.endPrivilegedPrompts = [privilegedRunner] { privilegedRunner->endPrompts(); };
    // The camera asks for its setup guide when it opens the approval of a first activation.
    auto cameraGuide = std::make_shared<CameraExtensionSetupGuidePanel>(mainActor, bridges.camera,
                                                                        std::make_shared<X11WindowHints>());
    environment.showCameraSetupGuide = [weak = std::weak_ptr(cameraGuide)] {
        if (auto guide = weak.lock()) guide->show();
    };
    environment.showCameraActivationFailure =
        [weak = std::weak_ptr(cameraGuide)](const ServiceActionResult& failure) {
            auto guide = weak.lock();
            return guide && guide->showActivationFailure(failure);
        };

    QMetaObject::invokeMethod(
        &app, [&] { delegate->applicationDidFinishLaunching(factory, environment); }, Qt::QueuedConnection);
    app.exec();
    delegate->applicationWillTerminate();
    // Quitting ends software dimming, whoever still holds the service.
    brightness->restoreDisplayGamma();
    {
        std::lock_guard lock(watchdogTargetMutex);
        watchdogTarget = nullptr;
    }
    delegate.reset();
    // The camera bridge goes before the camera it feeds: every holder of it first.
    environment = {};
    cameraGuide.reset();
    factory = AppServiceFactory({});
    hooks = {};
    built = {};
    bridges = {};
    aura.reset();
    cameraBridge.reset();
    camera.reset();
    return 0;
}
