// The program's coordinator over the stand-ins of the media bridges, as the program runs without them,
// with its state in a temporary folder: what the UI benches build their windows on. Main thread of a
// QApplication.
#pragma once

#include <QTemporaryDir>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "TavlinMac/app/app_service_factory.h"
#include "TavlinMac/app/unavailable_services.h"
#include "TavlinMac/shell/mac_app_coordinator.h"
#include "platform/qt/qt_main_actor.h"

namespace bench_support {

class StandInProgram {
  public:
    StandInProgram() {
        using namespace tavlin;
        CoordinatorEnvironment environment;
        environment.mainActor = actor_;
        environment.mic = hooks_.mic;
        environment.camera = hooks_.camera;
        environment.speaker = hooks_.speaker;
        environment.preLogin = std::make_shared<UnavailablePreLoginService>();
        environment.permissions = std::make_shared<FunctionPermissionProbe>([] { return true; }, nullptr);
        coordinator_ = std::make_unique<MacAppCoordinator>(
            factory_, environment, std::filesystem::path(dir_.path().toStdString()) / "state", std::nullopt,
            std::nullopt, false);
    }

    tavlin::MacAppCoordinator& coordinator() { return *coordinator_; }

    // One for the whole run: it lives as long as the QApplication it runs on.
    static StandInProgram& shared() {
        static auto* program = new StandInProgram;
        return *program;
    }

  private:
    static tavlin::AppServiceFactory::Hooks standInHooks(const std::shared_ptr<tavlin::QtMainActor>& actor) {
        tavlin::AppServiceFactory::Hooks hooks;
        hooks.runOnMain = [actor](std::function<void()> task) { actor->post(std::move(task)); };
        hooks.mic = std::make_shared<tavlin::UnavailableMicBridge>();
        hooks.camera = std::make_shared<tavlin::UnavailableCameraBridge>();
        hooks.speaker = std::make_shared<tavlin::UnavailableSpeakerBridge>();
        return hooks;
    }

    QTemporaryDir dir_;
    std::shared_ptr<tavlin::QtMainActor> actor_ = std::make_shared<tavlin::QtMainActor>();
    tavlin::AppServiceFactory::Hooks hooks_ = standInHooks(actor_);
    tavlin::AppServiceFactory factory_{hooks_};
    std::unique_ptr<tavlin::MacAppCoordinator> coordinator_;
};

}  // namespace bench_support
