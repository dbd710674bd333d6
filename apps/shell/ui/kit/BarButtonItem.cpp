/*
 * Paints its image stretched over the view's rectangle, which the constructor sizes to the image.
 */
#include "shell/ui/kit/BarButtonItem.h"

#include <QPainter>

namespace ZORBEL
{

BarButtonItem::BarButtonItem(const QImage& image, QWidget* parent)
    : View(QRectF(QPointF(0, 0), QSizeF(image.size())), parent), m_image(image)
{
}

void BarButtonItem::paintContent(QPainter& painter)
{
    // A null image leaves the view unpainted.
    if (!m_image.isNull())
    {
        painter.drawImage(rect(), m_image);
    }
}

} // namespace ZORBEL
