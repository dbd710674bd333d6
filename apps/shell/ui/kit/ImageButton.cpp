/*
 * Draws the image centred at the top with a white title label under it, sized by sizeToFit; the
 * label spans the full width and lets mouse events through.
 */
#include "shell/ui/kit/ImageButton.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace ZORBEL
{

ImageButton::ImageButton(const QImage& image, const QString& title, const QFont& font, QWidget* parent)
    : View(parent), m_image(image), m_title(new QLabel(title, this))
{
    m_title->setFont(font);
    m_title->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    m_title->setStyleSheet(QStringLiteral("color: white; background: transparent"));
    // Presses on the title pass through to the button, so a tap there still counts.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    sizeToFit();
}

void ImageButton::sizeToFit()
{
    // Example: a 40×40 image and a title 57.2 pixels wide give a 58×60 frame, so the image is
    // drawn 9 pixels in.
    const double titleWidth = std::ceil(QFontMetricsF(m_title->font()).horizontalAdvance(m_title->text()));
    const double width = std::max(static_cast<double>(m_image.width()), titleWidth);
    setFrame(QRectF(frame().topLeft(), QSizeF(width, m_image.height() + TITLE_HEIGHT)));
    layoutTitle();
}

void ImageButton::layoutTitle()
{
    m_title->setGeometry(0, m_image.height(), width(), static_cast<int>(TITLE_HEIGHT));
}

void ImageButton::paintContent(QPainter& painter)
{
    if (!m_image.isNull())
    {
        painter.drawImage(QPointF((width() - m_image.width()) / 2.0, 0), m_image);
    }
}

void ImageButton::resizeEvent(QResizeEvent* event)
{
    View::resizeEvent(event);
    layoutTitle();
}

} // namespace ZORBEL
