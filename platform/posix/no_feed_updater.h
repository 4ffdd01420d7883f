#pragma once

#include "platform/updater.h"

namespace tavlin {

// Updates come from the system's package manager: the program has no update feed of its own, so it
// never checks, downloads or runs anything. A controller, if one is asked for, reports its automatic
// check as off, keeps that setting as a value and can never check.
class NoFeedUpdater final : public Updater {
  public:
    Settings settings() override { return {}; }
    std::unique_ptr<UpdaterController> startController(std::string_view currentVersion) override;
};

}  // namespace tavlin
