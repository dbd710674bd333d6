/*
 * Shrinks the label's font in half-point steps from the full font until the text fits the width or
 * the size reaches MIN_POINT_SIZE. It refits on every text, font or size change.
 */
#include "shell/ui/kit/ShrinkingLabel.h"

#include <QFontMetricsF>

#include <algorithm>

namespace ZORBEL
{

ShrinkingLabel::ShrinkingLabel(QWidget* parent) : QLabel(parent), m_fullFont(font()) {}

void ShrinkingLabel::setFullFont(const QFont& font)
{
    m_fullFont = font;
    fit();
}

void ShrinkingLabel::setText(const QString& text)
{
    QLabel::setText(text);
    fit();
}

void ShrinkingLabel::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    fit();
}

void ShrinkingLabel::fit()
{
    // Starting from the full font each time lets the text grow back when the label widens.
    QFont font = m_fullFont;
    const double available = width();
    // Half-point steps: fine enough that the text never looks much smaller than it must.
    while (font.pointSizeF() > MIN_POINT_SIZE && QFontMetricsF(font).horizontalAdvance(text()) > available)
    {
        font.setPointSizeF(std::max(MIN_POINT_SIZE, font.pointSizeF() - 0.5));
    }
    QLabel::setFont(font);
}

} // namespace ZORBEL
