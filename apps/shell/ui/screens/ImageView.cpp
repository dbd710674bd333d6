#include "shell/ui/screens/ImageView.h"

#include <QPainter>

#include <algorithm>

namespace ZORBEL
{

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    m_scaled = QImage();
    update();
}

void ImageView::paintContent(QPainter& painter)
{
    if (m_image.isNull() || width() <= 0 || height() <= 0)
    {
        return;
    }
    // Scaled once per size: a poster repainted on every scroll step is not resampled each time.
    if (m_scaled.isNull() || m_scaledFor != size())
    {
        const Qt::AspectRatioMode mode =
            m_aspectFill ? Qt::KeepAspectRatioByExpanding : Qt::IgnoreAspectRatio;
        m_scaled = m_image.scaled(size(), mode, Qt::SmoothTransformation)
                       .convertToFormat(QImage::Format_ARGB32_Premultiplied);
        m_scaledFor = size();
    }
    // The middle of a larger (aspect-filling) image, or the whole of one that fits.
    const double w = width();
    const double h = height();
    const QRectF source(std::max(0.0, (m_scaled.width() - w) / 2.0),
                        std::max(0.0, (m_scaled.height() - h) / 2.0), std::min<double>(m_scaled.width(), w),
                        std::min<double>(m_scaled.height(), h));
    painter.drawImage(
        QPointF(std::max(0.0, (w - m_scaled.width()) / 2.0), std::max(0.0, (h - m_scaled.height()) / 2.0)),
        m_scaled, source);
}

} // namespace ZORBEL
