#pragma once

// The bar that offers to resume the story left unfinished: its picture on the left, rising a
// fifth of the bar's height above it, a line of text, and a close button on the right whose touch
// area reaches 10 points around it. A tap anywhere else on the bar resumes.
//
// The widget reaches above the bar by the picture's overhang (a child cannot paint outside its
// parent); the bar's own frame is barFrame(), and the overhang takes no touches.

#include "shell/ui/kit/View.h"

#include <QImage>
#include <QString>

class QLabel;

namespace ZORBEL
{

class CatalogueImageView;

class UIResumeBanner : public View
{
    Q_OBJECT

public:
    static constexpr int BACKGROUND_GREY = 50;
    static constexpr double TEXT_POINT_SIZE = 16.0;
    // Touches this far outside the close button still hit it.
    static constexpr double CLOSE_TOUCH_OUTSET = 10.0;
    // The close button's size when the bundle has no "CloseIcon".
    static constexpr double DEFAULT_CLOSE_SIZE = 20.0;

    // barFrame in the parent's coordinates; closeIcon is the bundle's "CloseIcon".
    UIResumeBanner(const QRectF& barFrame, const QImage& closeIcon, QWidget* parent);

    QRectF barFrame() const;
    // Lays the banner out again for a new bar frame.
    void setBarFrame(const QRectF& barFrame);
    double overhang() const { return m_overhang; }

    // A null image keeps the picture shown.
    void setImage(const QImage& image);
    void setText(const QString& text);

    QLabel* imageView() const { return m_imageView; }
    QLabel* textView() const { return m_textView; }
    CatalogueImageView* closeButton() const { return m_closeButton; }

    bool pointInside(const QPointF& point) const override;

signals:
    void closeTapped();
    void resumeTapped();

protected:
    void paintContent(QPainter& painter) override;

private:
    double m_overhang = 0;
    QSizeF m_closeSize;
    QLabel* m_imageView;               // child
    QLabel* m_textView;                // child
    CatalogueImageView* m_closeButton; // child, on top
};

} // namespace ZORBEL
