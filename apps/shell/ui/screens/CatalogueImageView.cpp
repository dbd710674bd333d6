/*
 * Keeps the image and a scaled pixmap; setImage drops the pixmap, and painting rebuilds it at the
 * view's size when it is missing or the size differs.
 */
#include "shell/ui/screens/CatalogueImageView.h"

#include <QPainter>

namespace ZORBEL
{

CatalogueImageView::CatalogueImageView(const QRectF& frame, QWidget* parent) : View(frame, parent) {}

void CatalogueImageView::setImage(const QImage& image)
{
    m_image = image;
    m_scaled = QPixmap();
    update();
}

void CatalogueImageView::paintContent(QPainter& painter)
{
    // Nothing is drawn for a null image or an empty view.
    if (m_image.isNull() || width() <= 0 || height() <= 0)
    {
        return;
    }
    if (m_scaled.isNull() || m_scaled.size() != size())
    {
        m_scaled =
            QPixmap::fromImage(m_image.scaled(size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    }
    painter.drawPixmap(0, 0, m_scaled);
}

} // namespace ZORBEL
