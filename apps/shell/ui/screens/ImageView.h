#pragma once

// A view that shows one image, stretched to its frame or filling it with the aspect kept (the
// part that overflows is cut off).

#include "shell/ui/kit/View.h"

#include <QImage>

namespace ZORBEL
{

class ImageView : public View
{
    Q_OBJECT

public:
    explicit ImageView(QWidget* parent = nullptr, bool aspectFill = false)
        : View(parent), m_aspectFill(aspectFill)
    {
    }

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QImage m_image;
    QImage m_scaled;
    QSize m_scaledFor;
    bool m_aspectFill;
};

} // namespace ZORBEL
