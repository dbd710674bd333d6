/*
 * Draws the resume bar with a strip above it: the view's frame reaches 20% of the bar's height
 * above the bar. The grey fill and the hit test cover only the bar part. Each child is placed from
 * resumeBannerFrames in bar coordinates, shifted down by that overhang. A tap on the close button
 * emits closeTapped, and a tap elsewhere on the bar emits resumeTapped.
 */
#include "shell/ui/screens/UIResumeBanner.h"

#include "shell/core/CatalogueLayout.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/CatalogueImageView.h"

#include <QLabel>
#include <QPainter>

namespace ZORBEL
{

namespace
{

QRectF toRect(const CatalogueRect& rect, double dy)
{
    return QRectF(rect.x, rect.y + dy, rect.width, rect.height);
}

} // namespace

UIResumeBanner::UIResumeBanner(const QRectF& barFrame, const QImage& closeIcon, QWidget* parent)
    : View(parent), m_closeSize(closeIcon.isNull() ? QSizeF(DEFAULT_CLOSE_SIZE, DEFAULT_CLOSE_SIZE)
                                                   : QSizeF(closeIcon.size()))
{
    // The picture and the text take no touches: a tap on them resumes, as anywhere on the bar.
    m_imageView = new QLabel(this);
    m_imageView->setScaledContents(true);
    m_imageView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_textView = new QLabel(this);
    m_textView->setTextFormat(Qt::PlainText);
    m_textView->setFont(regularFont(TEXT_POINT_SIZE));
    m_textView->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
    m_textView->setWordWrap(true);
    m_textView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_textView->setAttribute(Qt::WA_TransparentForMouseEvents);

    m_closeButton = new CatalogueImageView(QRectF(), this);
    m_closeButton->setImage(closeIcon);
    m_closeButton->setHitTestEdgeInsets(
        QMarginsF(-CLOSE_TOUCH_OUTSET, -CLOSE_TOUCH_OUTSET, -CLOSE_TOUCH_OUTSET, -CLOSE_TOUCH_OUTSET));
    connect(m_closeButton, &View::tapped, this, &UIResumeBanner::closeTapped);
    connect(this, &View::tapped, this, &UIResumeBanner::resumeTapped);
    setBarFrame(barFrame);
}

void UIResumeBanner::setBarFrame(const QRectF& barFrame)
{
    // Example: a bar 60 high gives an overhang of 12, a frame that starts 12 above the bar and is
    // 72 high, and children moved 12 down.
    m_overhang = 0.2 * barFrame.height();
    setFrame(barFrame.adjusted(0, -m_overhang, 0, 0));
    const ResumeBannerFrames frames =
        resumeBannerFrames(barFrame.width(), barFrame.height(), {m_closeSize.width(), m_closeSize.height()});
    m_imageView->setGeometry(toRect(frames.image, m_overhang).toAlignedRect());
    m_textView->setGeometry(toRect(frames.text, m_overhang).toAlignedRect());
    m_closeButton->setFrame(toRect(frames.closeButton, m_overhang));
    update();
}

QRectF UIResumeBanner::barFrame() const
{
    // Undoes the overhang, so callers get back the bar frame they set.
    return frame().adjusted(0, m_overhang, 0, 0);
}

void UIResumeBanner::setImage(const QImage& image)
{
    // A null image leaves the previous picture in place.
    if (image.isNull())
    {
        return;
    }
    m_imageView->setPixmap(QPixmap::fromImage(image));
    update();
}

void UIResumeBanner::setText(const QString& text)
{
    m_textView->setText(text);
    update();
}

bool UIResumeBanner::pointInside(const QPointF& point) const
{
    // Points in the overhang strip count as outside, so only the bar itself takes taps.
    return point.y() >= m_overhang && View::pointInside(point);
}

void UIResumeBanner::paintContent(QPainter& painter)
{
    // Only the bar part is filled; the overhang strip is left unpainted.
    painter.fillRect(QRectF(0, m_overhang, width(), height() - m_overhang),
                     QColor(BACKGROUND_GREY, BACKGROUND_GREY, BACKGROUND_GREY));
}

} // namespace ZORBEL
