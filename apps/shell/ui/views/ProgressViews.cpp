/*
 * Draws progress as a filled bar or as a ring. platformArcToQt turns an arc in radians on a y-down
 * axis, with a direction flag, into Qt's start and span degrees. progressArc builds such an arc
 * from the top for a progress value, and drawCircleProgress strokes it with the painter's current
 * pen. SizeableProgressView widens a child view by the progress fraction. CircularProgressView and
 * ButtonProgressView paint a full track ring and then the progress ring, the button one over a
 * filled disc with a shadow.
 */
#include "shell/ui/views/ProgressViews.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace ZORBEL
{

QtArc platformArcToQt(double startAngle, double endAngle, bool clockwiseFlag)
{
    constexpr double TURN = 2.0 * std::numbers::pi;
    // How far the arc runs in the direction its flag gives, within one turn.
    double sweep = clockwiseFlag ? startAngle - endAngle : endAngle - startAngle;
    // A sweep of a full turn or more is capped at one turn. Anything smaller is wrapped into [0,
    // one turn), so a sweep of -0.1 becomes one turn minus 0.1.
    if (sweep >= TURN)
    {
        sweep = TURN;
    }
    else
    {
        sweep = std::fmod(sweep, TURN);
        if (sweep < 0)
        {
            sweep += TURN;
        }
    }
    const double toDegrees = 180.0 / std::numbers::pi;
    // y-down angles are y-up angles negated: a growing phone angle turns clockwise, which Qt
    // counts as a negative span.
    QtArc arc;
    // Start -pi/2 and end pi/2 with the flag false give a sweep of pi, a start of 90 degrees and a
    // span of -180 degrees.
    arc.startDegrees = -startAngle * toDegrees;
    arc.spanDegrees = (clockwiseFlag ? sweep : -sweep) * toDegrees;
    return arc;
}

// Progress 0.25 gives a start of 90 degrees and a span of -90, from the top round to the right.
// Progress 1 gives a full -360, and anything above 1 is capped there. Progress -0.25 wraps to a
// span of -270.
QtArc progressArc(double progress)
{
    const double start = -std::numbers::pi / 2.0;
    return platformArcToQt(start, 2.0 * std::numbers::pi * progress + start, false);
}

void drawCircleProgress(QPainter& painter, const QSizeF& bounds, double progress, double radius)
{
    const QtArc arc = progressArc(progress);
    // The radius is zero or less when the widget is too small for its line width.
    if (arc.spanDegrees == 0.0 || radius <= 0)
    {
        return; // a zero-length arc draws nothing
    }
    const QPointF centre(bounds.width() / 2.0, bounds.height() / 2.0);
    const QRectF circle(centre - QPointF(radius, radius), QSizeF(2 * radius, 2 * radius));
    QPainterPath path;
    // Moving onto the arc first keeps the path from starting with a line from the origin.
    path.arcMoveTo(circle, arc.startDegrees);
    path.arcTo(circle, arc.startDegrees, arc.spanDegrees);
    // strokePath uses only the pen, so the painter's brush plays no part.
    painter.strokePath(path, painter.pen());
}

namespace
{

void setStroke(QPainter& painter, const QColor& color, double width)
{
    QPen pen(color);
    pen.setWidthF(width);
    // Flat caps make a ring's ends stop exactly at its angles.
    pen.setCapStyle(Qt::FlatCap);
    painter.setPen(pen);
}

} // namespace

SizeableProgressView::SizeableProgressView(const QRectF& frame, QWidget* parent)
    : View(frame, parent), m_subView(new View(QRectF(0, 0, 0, frame.height()), this))
{
    setBackgroundColor(m_trackColor);
    m_subView->setBackgroundColor(m_progressColor);
}

void SizeableProgressView::setProgress(double progress)
{
    m_progress = progress;
    const QRectF filled = m_subView->frame();
    // Progress 0.4 on a bar 200 wide gives a fill 80 wide. The stored m_progress is kept
    // unclamped, and the fill's height never changes after construction.
    m_subView->setFrame(
        QRectF(filled.topLeft(), QSizeF(width() * std::clamp(progress, 0.0, 1.0), filled.height())));
    update();
}

void SizeableProgressView::setTrackColor(const QColor& color)
{
    m_trackColor = color;
    setBackgroundColor(color);
}

void SizeableProgressView::setProgressColor(const QColor& color)
{
    m_progressColor = color;
    m_subView->setBackgroundColor(color);
}

CircularProgressView::CircularProgressView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void CircularProgressView::setProgress(double progress)
{
    m_progress = progress;
    update();
}

double CircularProgressView::ringRadius() const
{
    // Inset by two line widths: a 40 by 40 view with width 3 gives a radius of 14.
    return std::min(width() / 2.0, height() / 2.0) - 2.0 * m_lineWidth;
}

void CircularProgressView::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    const double radius = ringRadius();
    setStroke(painter, m_tintColor, m_lineWidth);
    // The full track goes down first so the progress ring paints over it.
    drawCircleProgress(painter, QSizeF(size()), 1.0, radius);
    setStroke(painter, m_lineColor, m_lineWidth);
    drawCircleProgress(painter, QSizeF(size()), m_progress, radius);
}

ButtonProgressView::ButtonProgressView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void ButtonProgressView::setProgress(double progress)
{
    m_progress = progress;
    update();
}

void ButtonProgressView::setTrackColor(const QColor& color)
{
    m_trackColor = color;
    update();
}

void ButtonProgressView::setLineColor(const QColor& color)
{
    m_progressColor = color;
    update();
}

void ButtonProgressView::setLineWidth(double width)
{
    m_lineWidth = width;
    update();
}

void ButtonProgressView::setCircleColor(const QColor& color)
{
    m_circleColor = color;
    update();
}

double ButtonProgressView::ringRadius() const
{
    // Inset by one line width: a 60 by 60 button with width 3 gives a radius of 27.
    return std::min(width() / 2.0, height() / 2.0) - m_lineWidth;
}

QRectF ButtonProgressView::discRect() const
{
    const double radius = ringRadius();
    // With those numbers, the disc's side is 52.5 and its corner is at (4, 3).
    const double side = 2.0 * radius - m_lineWidth / 2.0;
    return QRectF(m_lineWidth + 1.0, m_lineWidth, side, side);
}

void ButtonProgressView::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    // The layer's own shadow under the rounded button: black at 0.65, offset (0, 4).
    {
        painter.save();
        painter.setOpacity(painter.opacity() * LAYER_SHADOW_OPACITY);
        painter.setPen(Qt::NoPen);
        // The shadow is opaque black only when the circle colour has any alpha, so a transparent
        // disc casts none. save and restore keep the lowered opacity away from the ring.
        painter.setBrush(QColor(0, 0, 0, m_circleColor.alpha() > 0 ? 255 : 0));
        painter.drawEllipse(discRect().translated(LAYER_SHADOW_OFFSET));
        painter.restore();
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_circleColor);
    painter.drawEllipse(discRect());
    painter.setBrush(Qt::NoBrush);
    const double radius = ringRadius();
    setStroke(painter, m_trackColor, m_lineWidth);
    drawCircleProgress(painter, QSizeF(size()), 1.0, radius);
    setStroke(painter, m_progressColor, m_lineWidth);
    drawCircleProgress(painter, QSizeF(size()), m_progress, radius);
}

} // namespace ZORBEL
