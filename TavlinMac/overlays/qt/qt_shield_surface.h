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
    // Panels fading out and not yet closed.
    size_t fadingPanels() const;

  private:
    void closeAll();

    std::function<bool()> compositing_;
    std::function<void()> onPress_;
    std::vector<QPointer<ShieldPanel>> panels_;
    // Panels of a hidden shield while they fade; a build closes them at once.
    std::vector<QPointer<ShieldPanel>> fading_;
};

}  // namespace tavlin
