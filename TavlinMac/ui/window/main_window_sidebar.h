#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>
#include <string>

#include "TavlinMac/ui/state/main_tab.h"

class QLabel;

namespace tavlin {

class EasedFlag;
class TLStatusLight;

// The sidebar's status pill: the first rule that holds wins (not trusted, not running, a phone
// online, else ready).
enum class SidebarLight { warning, tertiary, success, accent };
struct SidebarStatus {
    std::string key;
    SidebarLight light;
    bool operator==(const SidebarStatus&) const = default;
};
SidebarStatus sidebarStatus(bool trusted, bool running, bool onlineDevice);
QColor sidebarLightColor(SidebarLight light);

// One tab of the sidebar: symbol, title, the device count on a capsule when above 0, an attention
// dot; an accent-soft fill when selected, a hairline fill under the pointer.
class SidebarTabButton final : public QAbstractButton {
  public:
    SidebarTabButton(MainTab tab, QWidget* parent = nullptr);
    void setState(const QString& title, bool selected, int deviceCount, bool showsAttentionDot);

    MainTab tab() const { return tab_; }
    bool isSelected() const { return selected_; }
    int deviceCount() const { return deviceCount_; }
    bool showsCountCapsule() const { return deviceCount_ > 0; }
    bool showsAttentionDot() const { return dot_; }
    bool isHovered() const;

    QSize sizeHint() const override;

  protected:
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;
    void paintEvent(QPaintEvent*) override;

  private:
    MainTab tab_;
    bool selected_ = false;
    int deviceCount_ = 0;
    bool dot_ = false;
    EasedFlag* hover_;
};

// The status pill at the sidebar's foot; not a button.
class SidebarStatusPill final : public QWidget {
  public:
    explicit SidebarStatusPill(QWidget* parent = nullptr);
    void setStatus(const QString& text, SidebarLight light);
    QString text() const;
    SidebarLight light() const { return light_; }

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    TLStatusLight* statusLight_;
    QLabel* label_;
    SidebarLight light_ = SidebarLight::accent;
};

}  // namespace tavlin
