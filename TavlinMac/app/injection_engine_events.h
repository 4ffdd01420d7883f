#pragma once

#include <memory>

#include "TavlinMac/services/coordinator_services.h"

namespace tavlin {

class InjectionEngine;

// The input engine's reports as the coordinator takes them.
class InjectionEngineEvents final : public EngineEvents {
  public:
    explicit InjectionEngineEvents(std::shared_ptr<InjectionEngine> engine) : engine_(std::move(engine)) {}

    void setOnWindowRailSwitched(std::function<void(std::optional<FrontAppSnapshot>)> callback) override;
    void setOnSessionSecurityChanged(std::function<void(const SessionSecurityState&)> callback) override;
    void frontAppDidChange(int32_t pid, const std::string& application) override;

  private:
    std::shared_ptr<InjectionEngine> engine_;
};

}  // namespace tavlin
