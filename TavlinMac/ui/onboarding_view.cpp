#include "TavlinMac/ui/onboarding_view.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "TavlinMac/shell/mac_app_coordinator.h"
#include "TavlinMac/ui/localization_store.h"

namespace tavlin {

OnboardingView::OnboardingView(MacAppCoordinator& coordinator, Options options, QWidget* parent)
    : QWidget(parent) {
    const auto& l10n = LocalizationStore::shared();
    auto* layout = new QVBoxLayout(this);
    auto* title = new QLabel(QString::fromStdString(l10n.localized("onboarding.title")), this);
    title->setAlignment(Qt::AlignCenter);
    const bool granted = options.previewGrantedOverride.value_or(coordinator.state().axTrusted());
    permission_ = new QLabel(
        QString::fromStdString(l10n.localized(granted ? "onboarding.permission.granted_title" : "connect.banner.permission.title")), this);
    permission_->setAlignment(Qt::AlignCenter);
    auto* next = new QPushButton(QString::fromStdString(l10n.localized("common.ok")), this);
    connect(next, &QPushButton::clicked, this, [onContinue = std::move(options.onContinue)] {
        if (onContinue) onContinue();
    });
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(permission_);
    layout->addWidget(next, 0, Qt::AlignCenter);
    layout->addStretch();
}

QString OnboardingView::permissionText() const {
    return permission_->text();
}

}  // namespace tavlin
