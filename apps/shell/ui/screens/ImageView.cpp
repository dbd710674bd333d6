#include "shell/ui/screens/ImageView.h"

#include <QPainter>

namespace ZORBEL
{

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageView::paintContent(QPainter& painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
    {
        return;
    }
    if (!m_aspectFill)
    {
        painter.drawImage(QRectF(rect()), m_image);
        return;
    }
    const QSizeF fill = QSizeF(m_image.size()).scaled(QSizeF(size()), Qt::KeepAspectRatioByExpanding);
    const QRectF target((width() - fill.width()) / 2, (height() - fill.height()) / 2, fill.width(),
                        fill.height());
    painter.save();
    painter.setClipRect(rect());
    painter.drawImage(target, m_image);
    painter.restore();
}

} // namespace ZORBEL
