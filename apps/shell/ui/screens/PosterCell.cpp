/*
 * Builds one catalogue poster cell. When the story's local poster loads, a full-size image view
 * shows it; otherwise the cell is a black card with the story's name, fitted to the cell's width.
 * A hidden premium strip is always added, and a hidden progress bar only when one is asked for.
 * The frames of the name, strip and bar come from posterCellFrames for the cell's size. After
 * construction only setProgress, showProgressView and showPremiumBanner change what shows, and
 * each ends with a repaint.
 */
#include "shell/ui/screens/PosterCell.h"

#include "shell/core/CatalogueLayout.h"
#include "shell/core/CatalogueRules.h"
#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/screens/CatalogueContext.h"
#include "shell/ui/screens/CatalogueImageView.h"
#include "shell/ui/views/ProgressViews.h"

#include <QFontMetricsF>
#include <QImage>
#include <QLabel>

namespace ZORBEL
{

namespace
{

constexpr double MIN_NAME_POINT_SIZE = 6.0;

QRect toRect(const CatalogueRect& rect)
{
    // toAlignedRect takes the smallest whole-pixel rectangle that covers the fractional one: (0.5,
    // 0.5, 10, 10) becomes (0, 0, 11, 11).
    return QRectF(rect.x, rect.y, rect.width, rect.height).toAlignedRect();
}

// The largest medium face up to maxPointSize whose line of text fits the width.
QFont fittedFont(const QString& text, double maxPointSize, double width)
{
    // Steps down one point at a time from maxPointSize and stops at the first size whose advance
    // fits the width. With 12 and no size fitting, the last one tried, 7, is kept. A maxPointSize
    // of 6 or less skips the loop and keeps maxPointSize unchanged.
    QFont font = mediumFont(maxPointSize);
    for (double size = maxPointSize; size > MIN_NAME_POINT_SIZE; size -= 1.0)
    {
        font = mediumFont(size);
        if (QFontMetricsF(font).horizontalAdvance(text) <= width)
        {
            break;
        }
    }
    return font;
}

} // namespace

PosterCell::PosterCell(const Story& story, const QRectF& frame, const CatalogueContext& context,
                       double namePointSize, bool withProgressBar, QWidget* parent)
    : View(frame, parent)
{
    const double w = frame.width();
    const double h = frame.height();
    const PosterCellFrames frames = posterCellFrames(w, h);

    QImage image;
    // When there is no local poster path, or the file fails to load, the image stays null and the
    // cell falls back to the black card.
    if (const auto path = localPosterPath(story))
    {
        image.load(QString::fromStdString(*path));
    }
    m_posterView = new CatalogueImageView(QRectF(0, 0, w, h), this);
    if (!image.isNull())
    {
        m_posterView->setImage(image);
    }
    else
    {
        m_posterView->setBackgroundColor(Qt::black);
        // The name stays empty when the context has no metadata or the id is unknown, so the card
        // can show no name at all.
        QString name;
        if (context.metaData)
        {
            if (const auto item = context.metaData->getItemById(story.getStoryId()))
            {
                name = QString::fromStdString(item->name);
            }
        }
        // The label is a child of the poster view, so storyName exists only in cells without an
        // image.
        m_storyName = new QLabel(m_posterView);
        m_storyName->setGeometry(toRect(frames.nameLabel));
        m_storyName->setTextFormat(Qt::PlainText);
        m_storyName->setAlignment(Qt::AlignCenter);
        // A NAME_ALPHA of 0.54 times 255 rounds to an alpha of 138.
        m_storyName->setStyleSheet(QStringLiteral("color: rgba(255, 255, 255, %1); background: transparent;")
                                       .arg(qRound(NAME_ALPHA * 255)));
        m_storyName->setFont(fittedFont(name, namePointSize, w));
        m_storyName->setText(name);
    }
    // The cell and its poster share one rectangle, so the cell carries the poster's shadow and
    // the screen's content view, which has room around the cell, paints it. The poster covers the
    // cell, so the cell counts as opaque: only the shadow's rim around it is painted.
    setBackgroundColor(Qt::black);
    addShadows(QColor(0, 0, 0, qRound(SHADOW_ALPHA * 255)));

    m_premiumBanner = new QLabel(this);
    m_premiumBanner->setGeometry(toRect(frames.premiumBanner));
    m_premiumBanner->setTextFormat(Qt::PlainText);
    m_premiumBanner->setAlignment(Qt::AlignCenter);
    m_premiumBanner->setAutoFillBackground(false);
    m_premiumBanner->setStyleSheet(QStringLiteral("color: white; background: rgb(255, 179, 0);"));
    // Without a strings table, the key itself is shown as the banner text.
    m_premiumBanner->setText(context.strings ? QString::fromStdString(context.strings->get("PREMIUM_CONTENT"))
                                             : QStringLiteral("PREMIUM_CONTENT"));
    m_premiumBanner->hide();

    if (withProgressBar)
    {
        const CatalogueRect bar = frames.progressBar;
        m_progressView = new SizeableProgressView(QRectF(bar.x, bar.y, bar.width, bar.height), this);
        // With PROGRESS_GREY 105 and PROGRESS_ALPHA 0.4, the bar is drawn in rgb(105, 105, 105) at
        // 40 percent opacity.
        QColor grey(PROGRESS_GREY, PROGRESS_GREY, PROGRESS_GREY);
        grey.setAlphaF(static_cast<float>(PROGRESS_ALPHA));
        m_progressView->setProgressColor(grey);
        m_progressView->hide();
    }
    // Touches go to the collection beneath, which tells drags from taps.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void PosterCell::showProgressView(bool show)
{
    if (m_progressView)
    {
        m_progressView->setVisible(show);
    }
    update();
}

void PosterCell::setProgress(double progress)
{
    if (m_progressView)
    {
        // A progress of 0.5 shows a half-filled bar. A progress of 0.0 or 1.0, or any value
        // outside that range, hides it.
        if (progress > 0.0 && progress < 1.0)
        {
            m_progressView->show();
            m_progressView->setProgress(progress);
        }
        else
        {
            m_progressView->hide();
        }
    }
    update();
}

void PosterCell::showPremiumBanner(bool show)
{
    // The banner exists in every cell, so this needs no null check, unlike the progress bar.
    m_premiumBanner->setVisible(show);
    update();
}

} // namespace ZORBEL
