#pragma once

// An image view of the catalogue screens: the image stretched over the view, as a poster fills
// its cell. The scaled copy is kept until the size or the image changes, so that scrolling a row
// of posters only copies pixels.

#include "shell/ui/kit/View.h"

#include <QImage>
#include <QPixmap>

namespace ZORBEL
{

class CatalogueImageView : public View
{
    Q_OBJECT

public:
    CatalogueImageView(const QRectF& frame, QWidget* parent);

    // A null image leaves the view empty (its background shows).
    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QImage m_image;
    QPixmap m_scaled;
};

} // namespace ZORBEL
