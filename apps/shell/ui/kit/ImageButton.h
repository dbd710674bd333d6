#pragma once

// A button with an image over a centred title, as the share and feedback buttons are drawn: the
// image at the top, centred, and the title under it. A tap sends tapped().

#include "shell/ui/kit/View.h"

#include <QImage>
#include <QString>

class QLabel;

namespace ZORBEL
{

class ImageButton : public View
{
    Q_OBJECT

public:
    // Room for the title under the image.
    static constexpr double TITLE_HEIGHT = 20.0;

    ImageButton(const QImage& image, const QString& title, const QFont& font, QWidget* parent);

    const QImage& image() const { return m_image; }
    QLabel* titleLabel() const { return m_title; }
    // As wide as the wider of image and title, as high as the image and the title's line.
    void sizeToFit();

protected:
    void paintContent(QPainter& painter) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void layoutTitle();

    QImage m_image;
    QLabel* m_title;
};

} // namespace ZORBEL
