#pragma once

#include <QPointer>
#include <functional>
#include <vector>

#include "TavlinMac/overlays/shield_surface.h"

namespace tavlin {

class ShieldPanel;

// The shield's panels as Qt overlay windows, one per QScreen. Main thread only.
class QtShieldSurface final : public ShieldSurface {
  public:
    // `compositing` tells whether a compositing manager runs now; none counts as no.
    explicit QtShieldSurface(std::function<bool()> compositing);
    ~QtShieldSurface() override;

    bool canCover() const override;
    void setOnPress(std::function<void()> onPress) override;
    void build(bool animated) override;
    void fadeOutAndClose() override;
    void acknowledgePress() override;
    // Puts every panel back on top of the stack (after another window was raised).
    void raise();

  private:
    void closeAll();

    std::function<bool()> compositing_;
    std::function<void()> onPress_;
    std::vector<QPointer<ShieldPanel>> panels_;
};

}  // namespace tavlin
