#pragma once

#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace tavlin {

class MacAppCoordinator;

// The first-run view: what the program needs and a way on to the pages.
class OnboardingView final : public QWidget {
  public:
    struct Options {
        std::function<void()> onContinue;
        // False draws the permission step as not yet granted, whatever the coordinator says.
        std::optional<bool> previewGrantedOverride;
    };

    OnboardingView(MacAppCoordinator& coordinator, Options options, QWidget* parent = nullptr);

    QString permissionText() const;

  private:
    QLabel* permission_ = nullptr;
};

}  // namespace tavlin
