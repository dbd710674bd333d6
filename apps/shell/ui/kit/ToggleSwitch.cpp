/*
 * Draws a pill-shaped on/off switch and flips it on a tap. Each tint setter stores its colour and
 * schedules a repaint. paintContent draws the track in the on or off tint, then the thumb where
 * thumbFrame puts it.
 */
#include "shell/ui/kit/ToggleSwitch.h"

#include <QPainter>

namespace ZORBEL
{

namespace
{
constexpr double THUMB_INSET = 2.0;
} // namespace

ToggleSwitch::ToggleSwitch(const QPointF& origin, QWidget* parent)
    : View(QRectF(origin, QSizeF(WIDTH, HEIGHT)), parent)
{
}

void ToggleSwitch::setOn(bool on)
{
    m_on = on;
    update();
}

void ToggleSwitch::setTrackTint(const QColor& color)
{
    m_trackTint = color;
    update();
}

void ToggleSwitch::setOnTint(const QColor& color)
{
    m_onTint = color;
    update();
}

void ToggleSwitch::setThumbTint(const QColor& color)
{
    m_thumbTint = color;
    update();
}

QRectF ToggleSwitch::thumbFrame() const
{
    const double side = HEIGHT - 2 * THUMB_INSET;
    // The thumb side is 31 - 4 = 27, so its x is 22 when on and 2 when off.
    const double x = m_on ? WIDTH - THUMB_INSET - side : THUMB_INSET;
    return QRectF(x, THUMB_INSET, side, side);
}

void ToggleSwitch::onTap()
{
    m_on = !m_on;
    update();
    emit valueChanged(m_on);
    // The base class then emits tapped(), after valueChanged.
    View::onTap();
}

void ToggleSwitch::paintContent(QPainter& painter)
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_on ? m_onTint : m_trackTint);
    // A corner radius of half the height gives the track fully round ends.
    painter.drawRoundedRect(QRectF(0, 0, WIDTH, HEIGHT), HEIGHT / 2.0, HEIGHT / 2.0);
    painter.setBrush(m_thumbTint);
    painter.drawEllipse(thumbFrame());
}

} // namespace ZORBEL
