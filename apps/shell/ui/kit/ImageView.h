#pragma once

// A view that shows one image stretched over its frame; nothing without an image.

#include "shell/ui/kit/View.h"

#include <QImage>

namespace ZORBEL
{

class ImageView : public View
{
    Q_OBJECT

public:
    explicit ImageView(const QImage& image = QImage(), QWidget* parent = nullptr);

    void setImage(const QImage& image);
    const QImage& image() const { return m_image; }

protected:
    void paintContent(QPainter& painter) override;

private:
    QImage m_image;
};

} // namespace ZORBEL
