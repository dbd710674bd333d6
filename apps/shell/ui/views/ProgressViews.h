#pragma once

// Download progress: a flat bar whose filled part grows with the progress, a plain ring, and the
// ring around the story action button with its filled disc. Progress is a fraction from 0 to 1.

#include "shell/ui/kit/View.h"

#include <QColor>
#include <QRectF>

namespace ZORBEL
{

// An arc in Qt's terms: angles in degrees, counter-clockwise from three o'clock, as drawArc and
// arcTo take them.
struct QtArc
{
    double startDegrees = 0;
    double spanDegrees = 0;
};

// Converts an arc given as on the phone, in radians measured clockwise from three o'clock on a
// y-down screen, with its clockwise flag (0: the angle grows, which on a y-down screen turns
// clockwise; 1: it shrinks), into Qt's terms. A sweep of a full turn or more closes the circle.
QtArc platformArcToQt(double startAngle, double endAngle, bool clockwiseFlag);

// The progress arc from twelve o'clock, clockwise, over progress p of the circle.
QtArc progressArc(double progress);

class SizeableProgressView : public View
{
    Q_OBJECT

public:
    SizeableProgressView(const QRectF& frame, QWidget* parent);

    // The filled part keeps its origin and height and takes the width the bar has now times the
    // progress; it does not follow a later change of the bar's width until the next call.
    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setTrackColor(const QColor& color);
    void setProgressColor(const QColor& color);
    View* filledView() const { return m_subView; }

private:
    double m_progress = 0;
    QColor m_trackColor = Qt::transparent;
    QColor m_progressColor = Qt::white;
    View* m_subView; // child, owned by the widget tree
};

// Shared by both rings: strokes the arc of progress p with radius r around the view's centre.
void drawCircleProgress(QPainter& painter, const QSizeF& bounds, double progress, double radius);

class CircularProgressView : public View
{
    Q_OBJECT

public:
    CircularProgressView(const QRectF& frame, QWidget* parent);

    void setProgress(double progress);
    double progress() const { return m_progress; }
    // These take effect at the next redraw.
    void setTintColor(const QColor& color) { m_tintColor = color; }
    void setLineColor(const QColor& color) { m_lineColor = color; }
    void setLineWidth(double width) { m_lineWidth = width; }
    void setLabelText(const QString&) {}
    double ringRadius() const;

protected:
    void paintContent(QPainter& painter) override;

private:
    double m_progress = 0;
    QColor m_tintColor = QColor(211, 211, 211);
    QColor m_lineColor = Qt::white;
    double m_lineWidth = 1;
};

class ButtonProgressView : public View
{
    Q_OBJECT

public:
    ButtonProgressView(const QRectF& frame, QWidget* parent);

    static constexpr double CORNER_RADIUS = 8.0;
    static constexpr double LAYER_SHADOW_OPACITY = 0.65;
    static constexpr double LAYER_SHADOW_RADIUS = 4.0;
    static constexpr QPointF LAYER_SHADOW_OFFSET{0.0, 4.0};

    void setProgress(double progress);
    double progress() const { return m_progress; }
    void setTrackColor(const QColor& color);
    // Sets the progress colour and redraws.
    void setLineColor(const QColor& color);
    // Stores the progress colour only (seen at the next redraw).
    void setProgressColor(const QColor& color) { m_progressColor = color; }
    void setLineWidth(double width);
    void setCircleColor(const QColor& color);

    double ringRadius() const;
    QRectF discRect() const;

protected:
    void paintContent(QPainter& painter) override;

private:
    double m_progress = 0;
    QColor m_trackColor = Qt::transparent;
    QColor m_progressColor = Qt::white;
    QColor m_circleColor = Qt::transparent;
    double m_lineWidth = 5;
};

} // namespace ZORBEL
