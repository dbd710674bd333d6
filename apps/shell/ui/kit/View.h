#pragma once

// The shell's base view: a widget placed by its frame in points, with its own alpha (painted by
// the view itself, so that it multiplies down the tree and combines with a shadow, which one
// graphics effect per widget could not), a background colour, an optional shadow, and hit-test
// insets that let a small control take touches around it.

#include <QColor>
#include <QImage>
#include <QMarginsF>
#include <QPointer>
#include <QRectF>
#include <QWidget>

namespace ZORBEL
{

class View : public QWidget
{
    Q_OBJECT

public:
    explicit View(QWidget* parent = nullptr);
    View(const QRectF& frame, QWidget* parent);

    void setFrame(const QRectF& frame);
    QRectF frame() const { return QRectF(geometry()); }

    // 0 to 1; the view and everything in it are painted with the product of the alphas above.
    void setAlpha(double alpha);
    double alpha() const { return m_alpha; }
    double effectiveAlpha() const;

    void setBackgroundColor(const QColor& color);
    const QColor& backgroundColor() const { return m_backgroundColor; }

    // The shadow under the view: offset (0, 1), blur radius 4, opacity 0.8, painted by the parent
    // view from an image kept until the size or colour changes. An invalid colour removes it.
    void addShadows(const QColor& color);
    bool hasShadow() const { return m_shadowColor.isValid(); }
    // The shadow's image and where it goes relative to the view's origin.
    const QImage& shadowImage();
    QPointF shadowOrigin() const;

    // Insets in points (top, left, bottom, right); negative values enlarge the touch area.
    void setHitTestEdgeInsets(const QMarginsF& insets) { m_hitTestInsets = insets; }
    const QMarginsF& hitTestEdgeInsets() const { return m_hitTestInsets; }
    // Whether a point in the view's coordinates touches it.
    virtual bool pointInside(const QPointF& point) const;

    static constexpr double SHADOW_RADIUS = 4.0;
    static constexpr double SHADOW_OPACITY = 0.8;
    static constexpr QPointF SHADOW_OFFSET{0.0, 1.0};

signals:
    // A press and release inside the view (its hit-test area included).
    void tapped();

protected:
    // Subclasses draw their content here; the painter already carries the view's alpha.
    virtual void paintContent(QPainter& painter);
    virtual void onTap() { emit tapped(); }

    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static void paintShadow(QPainter& painter, View& child, double opacity);
    View* childTakingPoint(const QPointF& point) const;

    double m_alpha = 1.0;
    QColor m_backgroundColor = Qt::transparent;
    QColor m_shadowColor;
    QImage m_shadowImage;
    QSize m_shadowSize;
    QMarginsF m_hitTestInsets;
    // The child that took the press through its hit-test area, released on the next release.
    QPointer<View> m_pressedChild;
};

} // namespace ZORBEL
