#pragma once

#include <QColor>
#include <QWidget>

namespace tavlin {

enum class VisualEffectMaterial { underWindowBackground, sidebar };
enum class VisualEffectBlending { behindWindow, withinWindow };

// The surface a window's backdrop stands on. No Linux desktop hands a window a blurred material of
// what lies behind it, so this is a plain translucent fill of the window colour, a shade deeper for
// the sidebar; the blending mode is kept for callers but changes nothing drawn.
class VisualEffectSurface : public QWidget {
  public:
    VisualEffectSurface(VisualEffectMaterial material, VisualEffectBlending blending, QWidget* parent = nullptr);
    // Each repaints only when the value differs from the one in use.
    void setMaterial(VisualEffectMaterial material);
    void setBlendingMode(VisualEffectBlending blending);
    VisualEffectMaterial material() const { return material_; }
    VisualEffectBlending blendingMode() const { return blending_; }
    // The fill the material stands for, in the current appearance.
    QColor fill() const;

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    VisualEffectMaterial material_;
    VisualEffectBlending blending_;
};

// The main window's backdrop: the under-window surface with the window colour at 84 % over it.
class TLWindowBackdrop : public VisualEffectSurface {
  public:
    explicit TLWindowBackdrop(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

// The sidebar's backdrop: the sidebar surface with the window colour at 54 % over it.
class TLSidebarBackdrop : public VisualEffectSurface {
  public:
    explicit TLSidebarBackdrop(QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

// The application's icon in a square of `size`, smoothly scaled; without an icon the square stays
// empty but keeps its size.
class TLAppIcon : public QWidget {
  public:
    explicit TLAppIcon(int size, QWidget* parent = nullptr);

  protected:
    void paintEvent(QPaintEvent*) override;
};

}  // namespace tavlin
