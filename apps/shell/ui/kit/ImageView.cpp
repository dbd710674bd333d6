/*
 * Holds one image and draws it scaled and smoothed over the whole view; a null image draws
 * nothing, and setImage repaints.
 */
#include "shell/ui/kit/ImageView.h"

#include <QPainter>

namespace ZORBEL
{

ImageView::ImageView(const QImage& image, QWidget* parent) : View(parent), m_image(image) {}

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageView::paintContent(QPainter& painter)
{
    if (!m_image.isNull())
    {
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRectF(rect()), m_image);
    }
}

} // namespace ZORBEL
