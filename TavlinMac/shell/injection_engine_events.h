#pragma once

#include <memory>

#include "TavlinMac/shell/coordinator_services.h"

namespace tavlin {

class InjectionEngine;

// The input engine's reports as the coordinator takes them.
class InjectionEngineEvents final : public EngineEvents {
  public:
    explicit InjectionEngineEvents(std::shared_ptr<InjectionEngine> engine) : engine_(std::move(engine)) {}

    void setOnWindowRailSwitched(std::function<void(std::optional<FrontAppSnapshot>)> callback) override;
    void setOnSessionSecurityChanged(std::function<void(const SessionSecurityState&)> callback) override;
    // The engine keeps no per-application state yet, so there is nothing to tell it.
    void frontAppDidChange(int32_t, const std::string&) override {}

  private:
    std::shared_ptr<InjectionEngine> engine_;
};

}  // namespace tavlin
