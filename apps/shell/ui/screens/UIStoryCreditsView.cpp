/*
 * Fills and sizes the credits block. setStoryData puts in either the credits as rich text or the
 * localised "coming soon" text. layoutSubviews then fits the heading, places the list under it,
 * fits the list and returns a frame as tall as both together. Because the list's height comes from
 * its text, setStoryData should come before layoutSubviews.
 */
#include "shell/ui/screens/UIStoryCreditsView.h"

#include "shell/core/MetaData.h"
#include "shell/core/Strings.h"
#include "shell/ui/kit/Style.h"
#include "shell/ui/kit/TextFit.h"
#include "shell/ui/screens/RichText.h"

#include <QLabel>

namespace ZORBEL
{

namespace
{
void setTextColour(QLabel* label, const QColor& colour)
{
    // QLabel draws its text in the palette's WindowText colour.
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colour);
    label->setPalette(palette);
}
} // namespace

UIStoryCreditsView::UIStoryCreditsView(const Strings& strings, QWidget* parent)
    : View(parent), m_strings(strings)
{
    setBackgroundColor(QColor(238, 238, 238));
    m_creditsTitle = new QLabel(QString::fromStdString(m_strings.get("CREDITS")), this);
    m_creditsTitle->setTextFormat(Qt::PlainText);
    m_creditsTitle->setFont(mediumFont(20));
    m_creditsTitle->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QColor heading(Qt::black);
    heading.setAlphaF(0.87f);
    setTextColour(m_creditsTitle, heading);
    m_creditsList = new QLabel(this);
    m_creditsList->setWordWrap(true);
    m_creditsList->setFont(regularFont(13));
    m_creditsList->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setTextColour(m_creditsList, QColor(54, 54, 54));
}

void UIStoryCreditsView::setStoryData(const MetaDataItem& item)
{
    // A null or empty credits text falls back to the localised "coming soon" text.
    if (!item.credits || item.credits->empty())
    {
        // Plain text makes the fallback show literally, even if it contains markup characters.
        m_creditsList->setTextFormat(Qt::PlainText);
        m_creditsList->setText(QString::fromStdString(m_strings.get("COMING_SOON")));
        return;
    }
    // Bold runs are the only markup; the text itself is escaped, so a credits file cannot add any.
    m_creditsList->setTextFormat(Qt::RichText);
    m_creditsList->setText(richTextFromCredits(QString::fromStdString(*item.credits)));
}

QRectF UIStoryCreditsView::layoutSubviews(const QRectF& frame)
{
    setFrame(frame);
    const double w = frame.width();
    const QRectF current(m_creditsTitle->geometry());
    // The title gets its final width, keeping its current position and height, before setFitRectY
    // measures it.
    m_creditsTitle->setGeometry(QRectF(current.x(), current.y(), w - 24, current.height()).toAlignedRect());
    const double t = setFitRectY(m_creditsTitle).height();
    m_creditsTitle->setGeometry(QRectF(12, 0, w - 24, t).toAlignedRect());
    // The list starts at the title's height and is inset 19 on each side. Its starting height of t
    // is replaced by the fitted height below.
    m_creditsList->setGeometry(QRectF(19, t, w - 38, t).toAlignedRect());
    const double listHeight = setFitRectY(m_creditsList).height();
    // For a title 24 high and a list fitted to 100, the block is 124 high.
    const QRectF result(frame.x(), frame.y(), w, listHeight + t);
    setFrame(result);
    return result;
}

} // namespace ZORBEL
